#include "cli/cmd/proxy/status_render.h"

#include "base/gofmt.h"
#include "base/json.h"
#include "base/strings.h"
#include "cli/internal/cliout/human.h"
#include "cli/internal/i18n/i18n.h"
#include "sdk/api/decode.h"

namespace tollvane::cmd::proxy {

std::string humanBytes(std::int64_t n) {
  const double d = static_cast<double>(n);
  if (n < 1024) return std::to_string(n) + " B";
  if (n < 1048576) return base::goSprintf("%.1f KB", {d / 1024});
  if (n >= 1073741824) return base::goSprintf("%.1f GB", {d / 1073741824});
  return base::goSprintf("%.1f MB", {d / 1048576});
}

bool looksLikeSanitizerJSON(std::string_view body, std::string_view contentType) {
  if (base::toLowerASCII(contentType).find("json") != std::string::npos) return true;
  const std::string_view t = base::trimSpaceASCII(body);
  return !t.empty() && (t.front() == '{' || t.front() == '[');
}

namespace {

// The status record's members; other members are ignored.
struct StatusRecord {
  std::string listen, upstream;
  std::int64_t uptime = 0, requests = 0, sanitised = 0, bytesIn = 0, bytesOut = 0, mappings = 0;
};

bool decodeStatus(std::string_view body, StatusRecord& r) {
  auto v = base::parseJSON(body);
  if (!v || !v->is_object()) return false;
  return !api::ObjectReader(*v)
              .get("listen", r.listen)
              .get("upstream", r.upstream)
              .get("uptime_seconds", r.uptime)
              .get("requests", r.requests)
              .get("sanitised_requests", r.sanitised)
              .get("bytes_in", r.bytesIn)
              .get("bytes_out", r.bytesOut)
              .get("mapping_size", r.mappings)
              .error();
}

}  // namespace

void renderSanitizerStatus(std::ostream& out, std::string_view body) {
  StatusRecord r;
  if (!decodeStatus(body, r)) {
    out << i18n::Tf("proxy.status_raw_prefix", {std::string(body)}) << "\n";
    return;
  }
  out << i18n::T("proxy.status_header") << "\n";
  auto row = [&](const char* label, const std::string& value) {
    out << base::goSprintf("  %-12s%s", {label, value}) << "\n";
  };
  row("listen:", r.listen);
  row("upstream:", r.upstream);
  row("uptime:", cliout::humanDuration(std::chrono::seconds(r.uptime)));
  row("requests:", std::to_string(r.requests));
  row("sanitised:", std::to_string(r.sanitised));
  row("transfer:", humanBytes(r.bytesIn) + " in / " + humanBytes(r.bytesOut) + " out");
  row("mappings:", std::to_string(r.mappings) + " entries");
}

}  // namespace tollvane::cmd::proxy
