#include "cli/cmd/auth/login.h"

#include <memory>
#include <optional>

#include "base/flags.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "base/url.h"
#include "cli/app/presentation.h"
#include "cli/cmd/auth/format_scan.h"
#include "cli/cmd/auth/lock_scope.h"
#include "cli/cmd/auth/login_cancel.h"
#include "cli/cmd/auth/machine_error.h"
#include "cli/internal/cliout/cliout.h"
#include "cli/internal/cliprompt/interactive.h"
#include "cli/internal/cliprompt/prompt.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/qr/qr.h"
#include "cli/internal/style/style.h"
#include "sdk/api/account.h"
#include "sdk/api/relay_key.h"

namespace tollvane::cmd {

api::PollTiming pollTimingOf(const app::Context& ctx) {
  api::PollTiming t;
  const app::Clock* clock = &ctx.clock;
  t.wait = [clock](const base::Context& c, std::chrono::seconds d) { return clock->sleep(c, d); };
  t.now = [clock] { return static_cast<std::int64_t>(std::chrono::system_clock::to_time_t(clock->now())); };
  return t;
}

LoginMachineClient loginClientFor(const api::Client& c, const api::PollTiming& timing) {
  LoginMachineClient m;
  m.DeviceAuthStart = [c](const base::Context& ctx) { return api::DeviceAuthStart(c, ctx); };
  m.OAuth2DeviceStart = [c](const base::Context& ctx, const std::string& id) {
    return api::OAuth2DeviceStart(c, ctx, id);
  };
  m.PollUntilDone = [c, timing](const base::Context& ctx, const std::string& code, std::int64_t interval) {
    return api::PollUntilDone(c, ctx, code, interval, timing);
  };
  m.OAuth2PollUntilDone = [c, timing](const base::Context& ctx, const std::string& id, const std::string& code,
                                      std::int64_t interval) {
    return api::OAuth2PollUntilDone(c, ctx, id, code, interval, timing);
  };
  return m;
}

base::Result<StartedFlow> startDeviceFlow(const base::Context& ctx, const DeviceFlowStarter& s) {
  auto legacy = s.DeviceAuthStart(ctx);
  if (legacy.ok()) return StartedFlow{*legacy, false};
  const auto* apiErr = base::as<api::APIError>(legacy.error());
  if (apiErr == nullptr || apiErr->StatusCode != 404) return legacy.error();
  auto oauth = s.OAuth2DeviceStart(ctx, api::kOAuth2ClientID);
  if (oauth.ok()) return StartedFlow{*oauth, true};
  // The service has neither flow: its answer to the first start says most.
  if (base::is(oauth.error(), api::ErrOAuth2DeviceFlowUnavailable)) return legacy.error();
  return oauth.error();
}

base::Result<config::Credentials> saveLegacyLoginCredentials(app::Context& app, const base::Context& ctx,
                                                             const std::string& apiBase,
                                                             const api::DeviceAuthPollResult& r) {
  config::Credentials c;
  c.APIBase = apiBase;
  c.AccessToken = r.AccessToken;
  c.UserID = r.UserID;
  c.Username = r.Username;
  api::Client client = app.clients.forBase(apiBase, r.AccessToken);
  client.WithUserID(r.UserID);
  if (auto self = api::GetSelf(client, ctx.withTimeout(std::chrono::seconds(10))); self.ok()) {
    c.Role = self->Role;
    c.AvatarURL = self->AvatarURL;
  }
  if (base::Error e = app.config.Save(c)) return saveCredentialsError(e);
  return c;
}

base::Result<config::Credentials> saveOAuth2LoginCredentials(const config::Store& store, const std::string& apiBase,
                                                             const api::OAuth2Token& t) {
  config::Credentials c;
  c.APIBase = apiBase;
  c.AccessToken = t.AccessToken;
  c.RelayKey = t.AccessToken;
  c.RefreshToken = t.RefreshToken;
  c.RelayKeyExpiresAt = t.ExpiresAt;
  c.OAuthClientID = api::kOAuth2ClientID;
  if (base::Error e = store.Save(c)) return saveCredentialsError(e);
  return c;
}

base::Error saveCredentialsError(const base::Error& cause) { return base::errorf("save credentials: %w", {cause}); }

base::Error checkCredentialsWritable(const config::Store& store) {
  if (base::Error e = store.CheckSave()) return saveCredentialsError(e);
  return {};
}

std::string relayKeyNotCachedWarning(const base::Error& cause) {
  return "warning: signed in, but could not cache the relay key in credentials.json (" +
         cliout::Sanitize(cause.message()) + "); 'tollvane use' and 'tollvane auth status' will fetch it again";
}

bool isDisplayableURL(const std::string& text) {
  for (unsigned char b : text) {
    if (b < 0x20 || b == 0x7F) return false;
  }
  return cliprompt::IsBrowsableURL(text);
}

std::string buildVerificationURLWithCode(const std::string& uri, const std::string& userCode) {
  if (uri.empty() || userCode.empty()) return uri;
  auto u = base::parseURL(uri);
  if (!u.ok()) return uri;
  base::QueryValues q = u->query();
  q.set("code", userCode);
  u->rawQuery = q.encode();
  u->forceQuery = false;
  return u->string();
}

base::Error ensureGatewayRegionPreference(app::Context& ctx) {
  auto settings = ctx.config.LoadSettings();
  if (!settings.ok()) return settings.error();
  if (!base::trimSpace(settings->GatewayRegion).empty() || !ctx.interactive()) return {};
  auto row = ctx.prompter.pick(i18n::T("login.gateway_region_prompt"),
                               {i18n::T("login.gateway_region_global"), i18n::T("login.gateway_region_cn")}, 0);
  if (!row.ok()) return row.error();
  const std::string region = *row == 1 ? "cn" : "global";
  return ctx.config.UpdateSettings([&](config::Settings& s) { s.GatewayRegion = region; }).error();
}

namespace {

base::Error pollError(const base::Error& e) {
  if (base::is(e, api::ErrDeviceAuthExpired))
    return base::Error::Wrapf(e, "the code timed out before you authorized — run 'tollvane auth login' again");
  if (base::is(e, api::ErrDeviceAuthDenied)) return base::Error::Wrapf(e, "authorization was denied in the browser");
  return base::errorf("poll: %w", {e});
}

base::Error loginHuman(app::Context& app, const std::string& apiBaseOpt, bool noBrowser, bool noQR) {
  std::ostream& out = app.out;
  std::ostream& err = app.err;
  auto release = credentiallock::acquireCredentialLock(app.config, credentiallock::waitingNotice(warnTo(err)), app.stop);
  if (!release.ok()) return base::wrap(release.error(), "lock credential cache");
  LockScope unlock{*release};
  // A session that could not be saved is found out now, not after the user
  // has approved the sign-in in the browser.
  if (base::Error e = checkCredentialsWritable(app.config)) return e;

  std::string apiBase;
  if (!base::trimSpace(apiBaseOpt).empty()) {
    apiBase = app.config.ResolveAPIBase(apiBaseOpt);
  } else {
    if (base::Error e = ensureGatewayRegionPreference(app)) {
      if (base::is(e, cliprompt::ErrPickCancelled)) {
        out << i18n::T("common.canceled") << "\n";
        return {};
      }
      return e;
    }
    apiBase = app.config.ResolveAPIBase("");
  }

  LoginCancel cancel(app.stop);
  const base::Context ctx = cancel.context();
  const api::Client client = app.clients.forBase(apiBase, "");
  const LoginMachineClient calls = loginClientFor(client, pollTimingOf(app));
  auto started = startDeviceFlow(ctx, calls);
  if (!started.ok()) return base::errorf("start device authorization: %w", {started.error()});
  const api::DeviceAuthStartResp& start = started->start;

  const std::string fullLink = buildVerificationURLWithCode(start.VerificationURI, start.UserCode);
  const std::string link = isDisplayableURL(fullLink) ? fullLink : "";
  out << "\n";
  std::string qrText;
  if (!noQR && !link.empty()) {
    if (auto q = qr::terminalQR(link); q.ok()) qrText = *q;
  }
  if (qrText.empty()) {
    out << i18n::T("login.url_hint") << "\n";
  } else {
    out << i18n::T("login.qr_hint") << "\n\n" << qrText << "\n" << i18n::T("login.url_hint_with_qr") << "\n";
  }
  out << base::goSprintf("\n    %s\n\n", {cliout::Sanitize(fullLink)});
  out << i18n::Tf("login.code_hint", {style::Bold(cliout::Sanitize(start.UserCode))}) << "\n\n";
  if (!noBrowser && !link.empty()) {
    if (app.opener.open(link)) err << i18n::T("common.browser_open_failed_qr") << "\n";
    else out << i18n::T("login.browser_opened") << "\n";
  }
  const bool console = app.stdinConsole;
  out << "\n" << i18n::T(console && !link.empty() ? "login.waiting_with_copy" : "login.waiting") << "\n";
  out.flush();

  std::stop_source waitSource;
  std::stop_callback fromOuter(cancel.token(), [&waitSource] { waitSource.request_stop(); });
  const base::Context waitCtx = base::Context::Background().withStop(waitSource.get_token());
  StopFunc stop = [] {};
  if (console) {
    stop = startLoginKeyWatcher(
        app.stdinFd, link, [&waitSource] { waitSource.request_stop(); }, out,
        [&app](const std::string& text) { return app.clipboard.copy(text); });
  }
  struct StopAtEnd {
    StopFunc& f;
    ~StopAtEnd() { f(); }
  } stopAtEnd{stop};
  // A stop from the key watcher or a signal ends the wait quietly.
  auto waitFailed = [&](const base::Error& e) -> base::Error {
    if (waitSource.stop_requested() || base::is(e, base::ErrCanceled)) {
      out << i18n::T("login.cancelled") << "\n";
      return {};
    }
    return pollError(e);
  };

  if (started->oauth2) {
    auto tok = calls.OAuth2PollUntilDone(waitCtx, api::kOAuth2ClientID, start.DeviceCode, start.Interval);
    stop();
    if (!tok.ok()) return waitFailed(tok.error());
    auto saved = saveOAuth2LoginCredentials(app.config, apiBase, *tok);
    if (!saved.ok()) return saved.error();
    auto dir = app.configDir();
    out << i18n::Tf("login.logged_in_saved", {style::Bold("Tollvane"), dir.ok() ? dir->string() : std::string()});
    out << i18n::T("login.next_hint") << "\n";
    return {};
  }
  auto res = calls.PollUntilDone(waitCtx, start.DeviceCode, start.Interval);
  stop();
  if (!res.ok()) return waitFailed(res.error());
  auto saved = saveLegacyLoginCredentials(app, ctx, apiBase, *res);
  if (!saved.ok()) return saved.error();
  auto dir = app.configDir();
  out << i18n::Tf("login.logged_in_saved",
                  {style::Bold(cliout::Sanitize(res->Username)), dir.ok() ? dir->string() : std::string()});
  config::Credentials creds = *saved;
  if (auto key =
          credentiallock::resolveRelayKeyLocked(ctx, app.config, creds, "", app::clientOptions(app), warnTo(err));
      !key.ok()) {
    if (base::is(key.error(), api::ErrNoEnabledRelayKey)) {
      out << "\n"
          << i18n::T("login.no_relay_note_1") << "\n"
          << "(it's separate from this login token). Create an API key in the\n"
          << i18n::T("login.no_relay_note_2") << "\n";
    } else {
      // The sign-in stands; the key is looked up again by the next command
      // that needs it.
      warnTo(err)(relayKeyNotCachedWarning(key.error()));
    }
  }
  out << i18n::T("login.next_hint") << "\n";
  return {};
}

}  // namespace

base::Error Login(app::Context& ctx, const std::vector<std::string>& args) {
  const bool machine = scanForFormat(args, "json-lines");
  base::FlagSet fs("login");
  if (machine) fs.setOutput(nullptr);
  std::string* apiBase = fs.String("api-base", "", "Tollvane API base URL");
  bool* noBrowser = fs.Bool("no-browser", false, "skip opening the browser automatically");
  bool* noQR =
      fs.Bool("no-qr", false, "skip rendering the QR code (useful for non-UTF-8 terminals or when piping output)");
  std::string* format = fs.String("format", "human", "output format (human or json-lines)");
  if (base::Error e = fs.Parse(args)) {
    if (machine) return loginMachineError("invalid_request", e);
    return e;
  }
  if (*format == "json-lines") {
    if (fs.Visited("no-browser") || fs.Visited("no-qr") || !fs.Args().empty())
      return loginMachineError("invalid_request",
                               base::Error::New("machine login accepts only --api-base and --format=json-lines"));
    return loginMachine(ctx, *apiBase);
  }
  if (*format != "human") return loginMachineError("invalid_request", base::errorf("unsupported format %q", {*format}));
  if (base::Error e = base::noPositional(fs.Args())) return e;
  return loginHuman(ctx, *apiBase, *noBrowser, *noQR);
}

}  // namespace tollvane::cmd
