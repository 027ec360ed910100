// `tollvane admin marketplace`: read and switch the marketplace option.
#include <ostream>

#include "base/gofmt.h"
#include "cli/cmd/admin/admin.h"
#include "cli/cmd/admin/output.h"
#include "cli/cmd/frame/frame.h"
#include "cli/internal/i18n/i18n.h"
#include "sdk/api/options.h"

namespace tollvane::cmd::admin {

using base::Error;

namespace {

constexpr const char* kMarketplaceKey = "marketplace.enabled";
constexpr const char* kUsage = "usage: tollvane admin marketplace {status|on|off}";

Error marketplaceStatus(Context& ctx) {
  auto s = frame::newSession(ctx);
  if (!s.ok()) return s.error();
  auto opt = api::GetOption(s->client, ctx.call(), kMarketplaceKey);
  if (!opt.ok()) return frame::classifyErr(opt.error());
  if (opt->second) {
    ctx.out << i18n::Tf("admin.marketplace.status_set", {boolState(opt->first)}) << "\n";
  } else {
    ctx.out << i18n::T("admin.marketplace.status_unset") << "\n";
  }
  return {};
}

Error marketplaceSet(Context& ctx, bool want) {
  auto s = frame::newSession(ctx);
  if (!s.ok()) return s.error();
  auto old = api::GetOption(s->client, ctx.call(), kMarketplaceKey);
  if (!old.ok()) return frame::classifyErr(old.error());
  if (Error e = api::SetBoolOption(s->client, ctx.call(), kMarketplaceKey, want))
    return frame::classifyErr(e);
  const std::string now = want ? "true" : "false";
  if (old->first == now) {
    ctx.out << i18n::Tf("admin.marketplace.no_change", {boolState(now)}) << "\n";
  } else {
    const std::string before = old->first.empty() ? "<unset>" : old->first;
    ctx.out << i18n::Tf("admin.marketplace.changed", {boolState(before), boolState(now)}) << "\n";
  }
  return {};
}

}  // namespace

Error adminMarketplace(Context& ctx, const Words& words) {
  if (!words.empty() && app::isHelpWord(words[0])) {
    ctx.out << kUsage << "\n";
    return {};
  }
  if (words.empty()) return Error::New(kUsage);
  // Words after the verb are ignored.
  if (words[0] == "status") return marketplaceStatus(ctx);
  if (words[0] == "on") return marketplaceSet(ctx, true);
  if (words[0] == "off") return marketplaceSet(ctx, false);
  return base::errorf("unknown 'admin marketplace' subcommand %q (expected status|on|off)", {words[0]});
}

}  // namespace tollvane::cmd::admin
