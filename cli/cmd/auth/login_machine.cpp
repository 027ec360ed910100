// The machine sign-in: the desktop app reads one "verification" line and one
// "authorized" or "failed" line on standard output.
#include <ostream>

#include "base/json.h"
#include "base/strings.h"
#include "cli/app/presentation.h"
#include "cli/cmd/auth/lock_scope.h"
#include "cli/cmd/auth/login.h"
#include "cli/cmd/auth/login_cancel.h"
#include "cli/cmd/auth/machine_error.h"
#include "cli/internal/cliout/cliout.h"
#include "sdk/api/relay_key.h"

namespace tollvane::cmd {

namespace {

// The sign-in treats a value of nothing but white space as missing, for service replies and for
// the given API base alike.
bool blank(const std::string& s) { return base::trimSpace(s).empty(); }

// Only `type` is set for every line; a field left empty is passed to Record::optional and so stays
// out of the JSON.
struct LoginEvent {
  std::string type, verificationURI = {}, userCode = {}, username = {}, errorCode = {};
};

// Flushing after each line matters because the process then waits in a poll: an unflushed
// verification line could sit in the buffer while the user has nothing to approve. The stream is
// tested after the write and again after the flush, as a buffered write can succeed and fail only
// when pushed out.
base::Error emitLoginMachineEvent(std::ostream& out, const LoginEvent& ev) {
  base::Record r;
  r.set("version", 1).set("type", ev.type);
  r.optional("verification_uri", ev.verificationURI);
  r.optional("user_code", ev.userCode);
  r.optional("username", ev.username);
  r.optional("error_code", ev.errorCode);
  out << r.marshal() << "\n";
  if (!out) return base::Error::New("write login event: write failed");
  out.flush();
  if (!out) return base::Error::New("flush login event: flush failed");
  return {};
}

// Writes the "failed" line and returns an error with the same code, so that the two agree. If the
// line cannot be written, the returned code becomes "unavailable" and the write error replaces
// `cause`.
base::Error failLoginMachine(std::ostream& out, const std::string& code, const base::Error& cause) {
  if (base::Error e = emitLoginMachineEvent(out, {.type = "failed", .errorCode = code}))
    return loginMachineError("unavailable", e);
  return loginMachineError(code, cause);
}

}  // namespace

// A passed deadline counts as "cancelled", like a stopped wait; an error that matches none of the
// tests is "unavailable".
std::string loginMachinePollErrorCode(const base::Error& err) {
  if (base::is(err, api::ErrDeviceAuthExpired)) return "expired";
  if (base::is(err, api::ErrDeviceAuthDenied)) return "denied";
  if (base::is(err, base::ErrCanceled) || base::is(err, base::ErrDeadlineExceeded)) return "cancelled";
  return "unavailable";
}

// The steps run in a fixed order: start the flow, show the code, poll, save, report. Saving comes
// before the "authorized" line, so a reader of that line can count on stored credentials. If that
// last line cannot be written, the call returns an error although the credentials stay saved.
base::Error runLoginMachine(app::Context& app, const base::Context& ctx, const std::string& apiBase,
                            const LoginMachineClient& c) {
  std::ostream& out = app.out;
  auto started = startDeviceFlow(ctx, c);
  if (!started.ok()) return failLoginMachine(out, "unavailable", started.error());
  const api::DeviceAuthStartResp& s = started->start;
  // Checked before the verification line goes out, so the app is not handed a code or address it
  // cannot show.
  if (blank(s.DeviceCode) || blank(s.UserCode) || !isDisplayableURL(s.VerificationURI))
    return failLoginMachine(out, "invalid_response", base::Error::New("invalid device authorization response"));
  // Returns the error directly, since a "failed" line would go to the stream that has just failed.
  if (base::Error e = emitLoginMachineEvent(
          out, {.type = "verification", .verificationURI = s.VerificationURI, .userCode = s.UserCode}))
    return loginMachineError("unavailable", e);

  std::string username;
  if (started->oauth2) {
    auto tok = c.OAuth2PollUntilDone(ctx, api::kOAuth2ClientID, s.DeviceCode, s.Interval);
    if (!tok.ok()) {
      // A cancelled wait may surface as a transport error; the context knows.
      const std::string code = ctx.done() ? "cancelled" : loginMachinePollErrorCode(tok.error());
      // The original error stays the cause even when the context decided the code: a transport
      // error after a stop is reported as "cancelled" with the transport error beneath it.
      return failLoginMachine(out, code, tok.error());
    }
    if (blank(tok->AccessToken))
      return failLoginMachine(out, "invalid_response", base::Error::New("empty OAuth credential"));
    // This branch leaves `username` empty, so its "authorized" line carries none.
    if (auto saved = saveOAuth2LoginCredentials(app.config, apiBase, *tok); !saved.ok())
      return failLoginMachine(out, "credential_store", saved.error());
  } else {
    auto res = c.PollUntilDone(ctx, s.DeviceCode, s.Interval);
    if (!res.ok()) {
      const std::string code = ctx.done() ? "cancelled" : loginMachinePollErrorCode(res.error());
      return failLoginMachine(out, code, res.error());
    }
    // A poll that ends without an error is not enough: the state must be Authorized and the token
    // not blank before anything is saved.
    if (res->State != api::DeviceAuthPollState::Authorized || blank(res->AccessToken))
      return failLoginMachine(out, "invalid_response", base::Error::New("invalid authorization result"));
    auto saved = saveLegacyLoginCredentials(app, ctx, apiBase, *res);
    if (!saved.ok()) return failLoginMachine(out, "credential_store", saved.error());
    username = cliout::Sanitize(res->Username);
    // Caches the default relay key when the account has one; the sign-in
    // stands either way.
    config::Credentials creds = *saved;
    // A key that could not be looked up or saved is said on standard error
    // (the records stay as they are); the app's commands fetch it again.
    api::RelayKeyResult key = api::ResolveRelayKey(app.call(), app.config, &creds, "", app::clientOptions(app));
    // A failed save is tested first because its inner error is the one to print. An account with
    // no enabled relay key gets no warning.
    if (const api::ErrCacheSave* cs = api::asCacheSave(key.err)) {
      app.err << relayKeyNotCachedWarning(cs->Err) << "\n";
    } else if (key.err && !base::is(key.err, api::ErrNoEnabledRelayKey)) {
      app.err << relayKeyNotCachedWarning(key.err) << "\n";
    }
  }
  if (base::Error e = emitLoginMachineEvent(out, {.type = "authorized", .username = username}))
    return loginMachineError("unavailable", e);
  return {};
}

// The credentials lock is held until this function returns, the wait for the user's approval
// included, so the check, the sign-in and the save happen under one lock.
base::Error loginMachine(app::Context& app, const std::string& rawAPIBase) {
  auto release = credentiallock::acquireCredentialLock(app.config, {}, app.stop);
  if (!release.ok()) return loginMachineError("unavailable", base::wrap(release.error(), "lock credential cache"));
  LockScope unlock{*release};
  // Tested before the service is contacted, so the user does not approve a sign-in that could not
  // be stored.
  if (base::Error e = checkCredentialsWritable(app.config)) return failLoginMachine(app.out, "credential_store", e);
  const std::string apiBase = app.config.ResolveAPIBase(blank(rawAPIBase) ? "" : rawAPIBase);

  // Must stay alive while runLoginMachine() runs, because its callbacks are what turn a signal or
  // a stop of the run into a stop of the context passed below.
  LoginCancel cancel(app.stop);
  const api::Client client = app.clients.forBase(apiBase, "");
  return runLoginMachine(app, cancel.context(), apiBase, loginClientFor(client, pollTimingOf(app)));
}

}  // namespace tollvane::cmd
