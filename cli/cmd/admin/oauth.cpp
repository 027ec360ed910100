// `tollvane admin channel add-oauth antigravity`: mounts an operator channel
// on an Antigravity account through the shared loopback linking flow.
#include <chrono>
#include <ostream>

#include "base/flags.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "cli/cmd/admin/admin.h"
#include "cli/cmd/auth/login_cancel.h"
#include "cli/cmd/frame/frame.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/oauthlink/loopback.h"
#include "sdk/api/admin_users.h"

namespace tollvane::cmd::admin {

using base::Error;

namespace {

constexpr auto kCallDeadline = std::chrono::seconds(30);

}  // namespace

Error adminChannelAddOAuthAntigravity(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "admin channel add-oauth antigravity");
  std::string* name = fs.String("name", "", "channel display name");
  std::string* models =
      fs.String("models", "",
                "comma-separated models this channel will serve (e.g. gemini-3.1-pro-low,claude-opus-4-6-thinking)");
  std::string* group = fs.String("group", "", "route-group ID this channel serves (empty uses the platform fallback)");
  bool* noBrowser = fs.Bool("no-browser", false, "skip auto-opening the authorize URL");
  std::chrono::nanoseconds* timeout =
      fs.Duration("timeout", std::chrono::minutes(5), "how long to wait for the OAuth callback before giving up");
  if (Error e = frame::parseNoPositional(fs, words)) return e;
  const std::string channelName = base::trimSpace(*name);
  const std::string channelModels = base::trimSpace(*models);
  const std::string channelGroup = base::trimSpace(*group);
  std::vector<std::string> missing;
  if (channelName.empty()) missing.push_back("--name");
  if (channelModels.empty()) missing.push_back("--models");
  if (!missing.empty()) return Error::New(i18n::Tf("admin.channel.oauth_missing_flags", {base::join(missing, ", ")}));

  auto s = frame::newSession(ctx);
  if (!s.ok()) return s.error();
  api::Client client = std::move(s->client);
  client.WithCookieJar();
  auto listener = oauthlink::openListener();
  if (!listener.ok()) return listener.error();
  LoginCancel watch(ctx.stop);
  const base::Context cancel = watch.context();

  oauthlink::LoopbackFlow flow;
  flow.introKey = "seller.oauth_antigravity_intro";
  flow.timeout = *timeout;
  flow.start = [&](const std::string& redirect) -> base::Result<oauthlink::LoopbackStart> {
    auto r = api::StartAdminAntigravityOAuth(client, cancel.withTimeout(kCallDeadline), channelName, channelModels,
                                             channelGroup, redirect);
    if (!r.ok()) return frame::classifyErr(r.error());
    return oauthlink::LoopbackStart{r->AuthorizeURL, r->State};
  };
  flow.complete = [&](const std::string& code, const std::string& state) -> base::Result<oauthlink::LoopbackResult> {
    auto r = api::CompleteAdminAntigravityOAuth(client, cancel.withTimeout(kCallDeadline), code, state);
    if (!r.ok()) return frame::classifyErr(r.error());
    return oauthlink::LoopbackResult{r->ChannelID, r->ExpiresAt};
  };
  flow.openBrowser = [&](const std::string& url) {
    if (*noBrowser) return;
    if (ctx.opener.open(url)) {
      ctx.err << i18n::T("common.browser_open_failed") << "\n";
    } else {
      ctx.out << i18n::T("seller.oauth_browser_sign_in") << "\n";
    }
  };
  auto linked = oauthlink::runLoopback(ctx.out, **listener, cancel, flow);
  if (!linked.ok()) {
    if (base::is(linked.error(), oauthlink::ErrLinkCancelled)) {
      ctx.out << i18n::T("login.cancelled") << "\n";
      return {};
    }
    return linked.error();
  }
  ctx.out << i18n::Tf("admin.channel.oauth_mounted", {linked->ChannelID, channelName, channelGroup});
  if (!linked->ExpiresAt.empty())
    ctx.out << i18n::Tf("admin.channel.oauth_token_expires", {frame::clean(linked->ExpiresAt)});
  ctx.out << i18n::Tf("admin.channel.oauth_verify_hint", {linked->ChannelID});
  return {};
}

}  // namespace tollvane::cmd::admin
