/*
 * Hands the relay key to another program, either as a bare token line or as a JSON record with the
 * base URL, the expiry and, on request, the model catalog. The cached credentials are loaded,
 * optionally invalidated and resolved into a key under one lock, which is released before the
 * catalog request and the output. Failures leave through credentialError with a short code, and
 * the one warning goes to the error stream, so standard output carries only the result.
 */
#include "cli/cmd/auth/credential.h"

#include <algorithm>
#include <ostream>

#include "base/flags.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "base/strings.h"
#include "cli/app/presentation.h"
#include "cli/cmd/auth/format_scan.h"
#include "cli/cmd/auth/lock_scope.h"
#include "cli/cmd/auth/machine_error.h"
#include "cli/internal/cliout/cliout.h"
#include "sdk/api/account.h"
#include "sdk/api/relay_key.h"

namespace tollvane::cmd {

namespace {

std::string stripTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

base::Error Credential(app::Context& app, const std::vector<std::string>& args) {
  base::FlagSet fs("credential");
  fs.setOutput(nullptr);
  std::string* format = fs.String("format", "json", "output format (json or token)");
  bool* includeModels = fs.Bool("include-models", false, "include the relay-scoped model catalog");
  bool* invalidate = fs.Bool("invalidate", false, "invalidate a rejected cached relay key");
  if (base::Error e = fs.Parse(args)) return credentialError("invalid_request", e);
  if (!fs.Args().empty())
    return credentialError("invalid_request", base::Error::New("unexpected positional arguments"));
  // Case and surrounding blanks are ignored, so " JSON " works; the error message quotes the text
  // as typed.
  const std::string mode = base::toLowerASCII(base::trimSpace(*format));
  if (mode != "json" && mode != "token")
    return credentialError("invalid_request", base::errorf("unsupported format %q", {*format}));
  if (mode == "token" && *includeModels)
    return credentialError("invalid_request", base::Error::New("token format cannot include models"));

  // Taken before the credentials are loaded, so that another process using this lock cannot change
  // the cache between the load and the save of a new key.
  auto release = credentiallock::acquire(app.config, credentiallock::CredentialCommandWait, {}, app.stop);
  if (!release.ok()) return credentialError("unavailable", base::wrap(release.error(), "lock credential cache"));
  LockScope unlock{*release};

  auto loaded = app.config.Load();
  if (!loaded.ok()) {
    if (base::is(loaded.error(), config::ErrNotLoggedIn)) return credentialError("not_logged_in", loaded.error());
    return credentialError("invalid_credentials", loaded.error());
  }
  // A working copy that the calls below receive by pointer. The expiry is read from it after they
  // return, so it belongs to the key being handed out.
  config::Credentials creds = *loaded;
  const auto ctx = app.call();
  api::RelayKeyResult r;
  bool resolved = false;
  if (*invalidate) {
    // An OAuth session gets its new key from the refresh itself, and resolved then skips the
    // general lookup. For other accounts only the cached key is dropped, and ResolveRelayKey below
    // has to find one.
    if (creds.IsOAuthSession()) {
      r = api::RefreshOAuthRelayKey(ctx, app.config, &creds, app::clientOptions(app));
      resolved = true;
    } else if (base::Error e = api::InvalidateCachedRelayKey(app.config, &creds)) {
      return credentialError("unavailable", base::wrap(e, "invalidate relay key"));
    }
  }
  if (!resolved) r = api::ResolveRelayKey(ctx, app.config, &creds, "", app::clientOptions(app));
  if (r.err) {
    const auto* cs = api::asCacheSave(r.err);
    // A key that could not be cached still works for this call, so a failed save with a key in
    // hand is only a warning. Without a key it falls through to the errors below.
    if (cs != nullptr && !r.key.empty()) {
      app.err << base::goSprintf("Warning: Tollvane could not cache the refreshed relay key: %v\n", {cs->Err});
    } else if (base::is(r.err, api::ErrNoEnabledRelayKey)) {
      return credentialError("no_relay_key", r.err);
    } else {
      return credentialError("unavailable", r.err);
    }
  }
  // Catches a resolution that reported no error yet produced a blank key.
  if (base::trimSpace(r.key).empty()) return credentialError("no_relay_key", api::ErrNoEnabledRelayKey);
  const std::string relayBase = stripTrailingSlashes(app.config.ResolveAPIBaseForBase(creds.APIBase));
  const std::string key = r.key;
  const std::int64_t expiresAt = creds.RelayKeyExpiresAt;
  // The key, base and expiry were copied out above, so nothing after this point needs the lock,
  // and a slow catalog request does not hold up other commands.
  unlock.release();

  std::ostream& out = app.out;
  if (mode == "token") {
    out << key << "\n";
    out.flush();
    if (!out) return credentialError("unavailable", base::Error::New("write credential token: write failed"));
    return {};
  }
  base::Record rec;
  // The trailing slashes were stripped from relayBase, so the join yields one slash before "v1".
  rec.set("version", 1).set("base_url", relayBase + "/v1").set("api_key", key);
  rec.optional("expires_at", unixToRFC3339(expiresAt));
  if (*includeModels) {
    // The catalog is requested with the relay key itself, so it lists models as seen by that key.
    const api::Client relay = app.clients.forBase(relayBase, key);
    auto models = api::RelayModelCatalog(relay, ctx.withTimeout(api::kRequestTimeout));
    // Nothing has been written yet, so a failed catalog leaves the reader with no partial record.
    if (!models.ok()) return credentialError("unavailable", base::wrap(models.error(), "load relay model catalog"));
    // Sorting by id keeps the output independent of the order in which the relay lists its models.
    std::sort(models->begin(), models->end(), [](const auto& a, const auto& b) { return a.ID < b.ID; });
    base::ojson list = base::ojson::array();
    for (const auto& m : *models) {
      base::Record mr;
      mr.set("id", m.ID);
      mr.optional("owned_by", m.OwnedBy);
      // Always a list: a model the relay gave no endpoint types for has none,
      // and the desktop app's reader refuses a null here.
      mr.set("supported_endpoint_types", base::ojson(m.SupportedEndpointTypes));
      mr.optional("chat_completions_bridge", m.ChatCompletionsBridge);
      list.push_back(mr.json());
    }
    rec.set("models", list);
  }
  if (!writeRecordLine(out, rec))
    return credentialError("unavailable", base::Error::New("write credential JSON: write failed"));
  return {};
}

}  // namespace tollvane::cmd
