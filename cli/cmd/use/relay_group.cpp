#include "cli/cmd/use/relay_group.h"

#include <algorithm>
#include <ctime>

#include "base/context.h"
#include "base/gofmt.h"
#include "cli/app/presentation.h"
#include "cli/internal/cliout/cliout.h"
#include "cli/internal/credentiallock/relay_key_locked.h"
#include "cli/internal/i18n/i18n.h"
#include "sdk/api/client.h"
#include "sdk/api/relay_key.h"
#include "sdk/api/tokens.h"

namespace tollvane::cmd {

base::Error sessionExpiredError() { return base::Error::New(i18n::T("auth.session_expired")); }

base::Result<std::string> pickGroupInteractive(app::Context& ctx, const config::Credentials& creds) {
  auto tokens = api::ListTokens(ctx.clients.forCredentials(ctx.config, creds), ctx.call());
  if (!tokens) return base::wrap(tokens.error(), "list tokens for the group picker");
  std::vector<std::string> groups;
  for (const auto& t : *tokens) {
    if (t.Status != 1) continue;
    if (std::find(groups.begin(), groups.end(), t.Group) == groups.end()) groups.push_back(t.Group);
  }
  if (groups.empty()) return base::Error::New(i18n::T("use.no_relay_keys"));
  std::vector<std::string> rows;
  for (const auto& g : groups) rows.push_back(g.empty() ? "(default — resolve automatically)" : cliout::Sanitize(g));
  auto picked = ctx.prompter.pick(i18n::T("use.group_picker"), rows, 0);
  if (!picked) return picked.error();
  return groups[static_cast<std::size_t>(*picked)];
}

base::Result<std::string> createDefaultRelayKeyInteractive(app::Context& ctx, config::Credentials& creds) {
  if (!ctx.interactive()) return base::Error(api::ErrNoEnabledRelayKey);
  auto yes = ctx.prompter.yesNo(i18n::T("use.create_relay_key_prompt"), true);
  if (!yes) return yes.error();
  if (!*yes) return base::Error::New(i18n::T("common.canceled"));
  return createDefaultRelayKey(ctx, creds);
}

std::string defaultRelayKeyName(std::chrono::system_clock::time_point now) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
  return std::string("tollvane-cli-") + buf;
}

base::Result<std::string> createDefaultRelayKey(app::Context& ctx, config::Credentials& creds) {
  const auto client = ctx.clients.forCredentials(ctx.config, creds);
  // The "auto" preset under a name that tells the keys of different runs apart.
  api::TokenCreate body = api::autoTokenPreset();
  body.Name = defaultRelayKeyName(ctx.clock.now());
  base::Error err = api::CreateToken(client, ctx.call(), body);
  if (err && !api::IsUnauthorized(err)) {
    body.Group.clear();
    body.CrossGroupRetry = false;
    err = api::CreateToken(client, ctx.call(), body);
  }
  if (err) {
    if (api::IsUnauthorized(err)) return sessionExpiredError();
    // The cause is only told, not kept: a launch must not read this failure
    // as one of the relay-key answers it explains in its own words.
    return base::Error::New(i18n::Tf("use.create_relay_key_failed", {err}));
  }
  ctx.out << i18n::Tf("use.create_relay_key_created", {body.Name}) << "\n";
  auto key = credentiallock::resolveRelayKey(ctx.call(), ctx.config, creds, "", app::clientOptions(ctx),
                                             [&err = ctx.err](std::string_view line) { err << line << "\n"; });
  if (!key) {
    if (api::IsUnauthorized(key.error())) return sessionExpiredError();
    return base::Error::New(i18n::Tf("use.create_relay_key_resolve_failed", {key.error()}));
  }
  return key;
}

}  // namespace tollvane::cmd
