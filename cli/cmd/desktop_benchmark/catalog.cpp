/*
 * Resolves a relay key, asks the relay for its model list and prints one JSON line naming, for
 * each benchmark harness whose tool can be looked up, the models it may run. BenchmarkCatalog does
 * the fetching and printing, and benchmarkCatalog builds the record from a list already in hand.
 * Model ids pass through usableModelID first, so an overlong id or one with control characters is
 * left out without failing the record.
 */
#include "cli/cmd/desktop_benchmark/catalog.h"

#include <ostream>

#include "cli/app/presentation.h"
#include "cli/cmd/auth/lock_scope.h"
#include "cli/cmd/desktop_benchmark/harnesses.h"
#include "cli/cmd/use/launch_models.h"
#include "sdk/config/config.h"

namespace tollvane::cmd {

namespace {

constexpr std::size_t kMaxModels = 64;
constexpr std::size_t kMaxModelRunes = 256;

// At most 256 code points (an invalid byte counts as one) and no control
// character (C0, DEL or C1).
bool usableModelID(std::string_view id) {
  std::size_t runes = 0;
  for (std::size_t i = 0; i < id.size(); ++runes) {
    const auto c = static_cast<unsigned char>(id[i]);
    if (c < 0x20 || c == 0x7f) return false;
    // In UTF-8 the C1 controls are c2 80 to c2 9f, so c2 a0 (a no-break space) still passes.
    if (c == 0xc2 && i + 1 < id.size()) {
      const auto d = static_cast<unsigned char>(id[i + 1]);
      if (d >= 0x80 && d <= 0x9f) return false;
    }
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A sequence cut off by the end of the id counts as a single byte, which also keeps id[i + k]
    // in range.
    if (i + len > id.size()) len = 1;
    for (std::size_t k = 1; k < len; ++k) {
      // Setting len to 1 ends this loop too, and the byte after a broken lead byte is then
      // examined on its own.
      if ((static_cast<unsigned char>(id[i + k]) & 0xc0) != 0x80) len = 1;
    }
    i += len;
  }
  return runes <= kMaxModelRunes;
}

}  // namespace

base::ojson benchmarkCatalog(const std::vector<api::RelayModel>& catalog) {
  base::ojson harnesses = base::ojson::array();
  for (const auto& h : kBenchmarkHarnesses) {
    auto tool = tools::Lookup(h.tool);
    if (!tool.ok()) continue;
    base::ojson models = base::ojson::array();
    bool truncated = false;
    for (const auto& m : launchModelsForTool(**tool, catalog, "")) {
      if (!usableModelID(m.ID)) continue;
      // Tested before adding, so exactly 64 usable models leave truncated false and only a 65th
      // sets it.
      if (models.size() == kMaxModels) {
        truncated = true;
        break;
      }
      models.push_back(m.ID);
    }
    base::ojson entry = base::ojson::object();
    entry["harness"] = std::string(h.id);
    entry["models"] = std::move(models);
    entry["truncated"] = truncated;
    harnesses.push_back(std::move(entry));
  }
  base::ojson out = base::ojson::object();
  out["version"] = 1;
  out["harnesses"] = std::move(harnesses);
  return out;
}

base::Error BenchmarkCatalog(app::Context& ctx, const std::vector<std::string>& words) {
  if (!words.empty()) return base::Error::New("desktop-benchmark-catalog accepts no arguments");
  config::Credentials creds;
  auto key =
      credentiallock::resolveRelayKey(ctx.call(), ctx.config, creds, "", app::clientOptions(ctx), warnTo(ctx.err));
  if (!key.ok()) return key.error();
  const api::Client relay = ctx.clients.forBase(ctx.config.ResolveAPIBaseForBase(creds.APIBase), *key);
  auto catalog = api::RelayModelCatalog(relay, ctx.call().withTimeout(api::kRequestTimeout));
  if (!catalog.ok()) return catalog.error();
  ctx.out << base::goMarshal(benchmarkCatalog(*catalog)) << "\n";
  ctx.out.flush();
  // Checked after the flush because buffered output may fail only there.
  if (!ctx.out) return base::Error::New("write benchmark catalog: write error");
  return {};
}

}  // namespace tollvane::cmd
