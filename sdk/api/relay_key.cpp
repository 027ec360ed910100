/*
 * Finds the key that relay requests use and keeps it in the stored credentials. Resolution tries
 * the cached key first, refreshing it if it is about to expire, then picks one of the account's
 * enabled tokens, fetches its secret and saves it. The other entry points refresh, drop or replace
 * the cached key by hand. They change the caller's credentials in memory before saving, so a
 * failed save leaves the new key in use there but not on disk.
 */
#include "sdk/api/relay_key.h"

#include <chrono>
#include <optional>

#include "base/gofmt.h"
#include "sdk/api/device_flow.h"
#include "sdk/api/tokens.h"

namespace tollvane::api {

using base::Error;

namespace {

const char* const kNotSignedIn = "not signed in";

std::int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A system-managed token does not count, even in group "auto", so having one does not stop an own
// token from being created.
bool isAutoCandidate(const TokenSummary& t) {
  return t.Status == kTokenStatusEnabled && t.Group == "auto" && !t.SystemManaged;
}

// Creates the account's "Auto" token and finds it in a fresh list of the
// enabled tokens; nullopt when the service does not list it. `created` tells
// whether the token was made, also when the lookup afterwards fails.
base::Result<std::optional<TokenSummary>> createAutoToken(const base::Context& ctx, const Client& c,
                                                          bool* created = nullptr) {
  if (Error e = CreateToken(c, ctx, autoTokenPreset())) return base::errorf("create auto relay API key: %w", {e});
  if (created) *created = true;
  // CreateToken reports only an error, so the list must be read again to learn the new token's ID.
  auto again = ListEnabledTokens(c, ctx);
  if (!again) return base::errorf("look up created auto relay API key: %w", {again.error()});
  for (const TokenSummary& t : *again)
    if (isAutoCandidate(t)) return std::optional<TokenSummary>(t);
  return std::optional<TokenSummary>();
}

// The key chosen from the account's enabled tokens for `group`, before its
// secret is fetched; or the error that ends the resolution.
struct Selection {
  std::optional<TokenSummary> token;
  Error err;
};

// Walks the list once and keeps the first token of each kind. With no group, an "auto" token wins
// over another group's token if that group is usable. With a named group, the first token there
// that is not system-managed ends the search. On return, either the error or the token is set.
Selection selectToken(const base::Context& ctx, const Client& c, const std::string& group) {
  auto list = ListEnabledTokens(c, ctx);
  if (!list) return {std::nullopt, base::errorf("look up relay API key: %w", {list.error()})};

  std::optional<TokenSummary> sys, autoTok, other, selected;
  for (const TokenSummary& t : *list) {
    if (t.Status != kTokenStatusEnabled) continue;
    if (group.empty()) {
      if (t.SystemManaged) {
        if (!sys) sys = t;
      } else if (t.Group == "auto") {
        if (!autoTok) autoTok = t;
      } else if (!other) {
        other = t;
      }
    } else {
      if (t.Group != group) continue;
      if (t.SystemManaged) {
        if (!sys) sys = t;
      } else {
        selected = t;
        break;
      }
    }
  }

  if (group.empty()) {
    // The service-managed token is the last resort: it stands in only for a
    // missing token of another group.
    if (!other) other = sys;
    if (autoTok && other) {
      auto usable = autoGroupUsable(c, ctx);
      // A failed check counts as usable, so an outage does not move the user off the "auto" token.
      selected = (!usable.ok() || *usable) ? autoTok : other;
    } else if (autoTok) {
      selected = autoTok;
    } else if (other) {
      selected = other;
    }
  }

  if (group == "auto" && !selected) {
    auto created = createAutoToken(ctx, c);
    // A failed creation ends the search only when there is no system-managed token to fall back
    // on.
    if (!created && !sys) return {std::nullopt, created.error()};
    if (created) selected = *created;
  }

  // Reached with a system-managed token when a named group has nothing better, or when the created
  // token was not listed.
  if (!selected && sys) selected = sys;
  if (!selected)
    return {std::nullopt, group.empty() ? Error(ErrNoEnabledRelayKey) : Error(ErrNoEnabledRelayKeyInGroup)};
  return {selected, {}};
}

}  // namespace

Error makeCacheSaveError(Error err) {
  // The payload lets callers recognise a failure that concerns only the saving; the key returned
  // beside it still works for this run.
  return Error::WithPayload("cache relay key: " + err.message(), ErrCacheSave{err}, err);
}

const ErrCacheSave* asCacheSave(const Error& err) { return base::as<ErrCacheSave>(err); }

RelayKeyResult ResolveRelayKey(const base::Context& ctx, const config::Store& store, config::Credentials* creds,
                               const std::string& group, const ClientOptions& options) {
  if (!creds) return {"", Error::New(kNotSignedIn)};

  std::optional<std::string> earlier;
  // Keeps a user with an older cached key working while the service or the
  // token list cannot be reached.
  auto finish = [&](RelayKeyResult r) -> RelayKeyResult {
    // Only a failure that yields no key is replaced, and then the error is dropped. `earlier` is
    // set only for an empty group, so errors for a named group get through.
    if (r.err && r.key.empty() && earlier) return {*earlier, {}};
    return r;
  };

  if (group.empty() && !creds->RelayKey.empty()) {
    RefreshOutcome refreshed = refreshRelayKeyIfNeeded(ctx, store, creds, options);
    // A refreshed key is returned even if it could not be saved, with the save failure beside it.
    if (refreshed.produced) return {refreshed.key, refreshed.err ? makeCacheSaveError(refreshed.err) : Error()};
    // A key already checked against the token list, or one that came from OAuth, is final. An
    // older one is only remembered as a fallback while the list is consulted.
    if (creds->RelayKeySystemChecked || !creds->OAuthClientID.empty()) return {creds->RelayKey, {}};
    earlier = creds->RelayKey;
  }

  Client c = Client::ForCredentials(store, *creds, options);
  Selection sel = selectToken(ctx, c, group);
  if (sel.err) return finish({"", sel.err});

  auto key = TokenKey(c, ctx, sel.token->ID);
  if (!key) return finish({"", base::errorf("fetch relay API key %q: %w", {sel.token->Name, key.error()})});
  // Keys for a named group are not cached, as they would replace the account's default key.
  if (!group.empty()) return {*key, {}};

  creds->RelayKey = *key;
  creds->RelayKeyTokenID = sel.token->ID;
  // Makes the next call stop at the cached key instead of asking for the list again.
  creds->RelayKeySystemChecked = true;
  if (Error e = store.Save(*creds)) return {*key, makeCacheSaveError(e)};
  return {*key, {}};
}

RelayKeyResult RefreshOAuthRelayKey(const base::Context& ctx, const config::Store& store, config::Credentials* creds,
                                    const ClientOptions& options) {
  if (!creds) return {"", Error::New(kNotSignedIn)};
  if (creds->RefreshToken.empty() || creds->OAuthClientID.empty())
    return {"", Error::New("OAuth2 refresh material is unavailable")};
  Client c = Client::New(store.ResolveAPIBaseForBase(creds->APIBase), "", options);
  auto tok = OAuth2Refresh(c, ctx, creds->OAuthClientID, creds->RefreshToken);
  if (!tok) return {"", base::errorf("refresh OAuth2 relay key: %w", {tok.error()})};
  // The access token serves as both relay key and API token, and the refresh token is stored with
  // it, so these fields must change together.
  creds->RelayKey = tok->AccessToken;
  creds->AccessToken = tok->AccessToken;
  creds->RefreshToken = tok->RefreshToken;
  creds->RelayKeyExpiresAt = tok->ExpiresAt;
  if (Error e = store.Save(*creds)) return {tok->AccessToken, makeCacheSaveError(e)};
  return {tok->AccessToken, {}};
}

RefreshOutcome refreshRelayKeyIfNeeded(const base::Context& ctx, const config::Store& store, config::Credentials* creds,
                                       const ClientOptions& options) {
  if (!creds || !creds->IsOAuthSession() || creds->RelayKeyExpiresAt == 0) return {};
  // A remainder equal to the window already refreshes, and so does an expired key, whose remainder
  // is negative.
  if (creds->RelayKeyExpiresAt - unixNow() > kOAuthRefreshWindowSeconds) return {};
  RelayKeyResult r = RefreshOAuthRelayKey(ctx, store, creds, options);
  if (!r.err) return {r.key, true, {}};
  // Hands on the inner error, because the caller wraps it again; otherwise the prefix "cache relay
  // key: " would appear twice.
  if (const ErrCacheSave* cs = asCacheSave(r.err); cs && !r.key.empty()) return {r.key, true, cs->Err};
  return {};  // the stored key is used, even an expired one
}

Error InvalidateCachedRelayKey(const config::Store& store, config::Credentials* creds) {
  // An OAuth session keeps its key, which is renewed by refreshing. Otherwise the empty key makes
  // the next resolution go to the token list.
  if (!creds || creds->RelayKey.empty() || creds->IsOAuthSession()) return {};
  creds->RelayKey.clear();
  creds->RelayKeyTokenID = 0;
  return store.Save(*creds);
}

Error SelectRelayKey(const base::Context& ctx, const config::Store& store, config::Credentials* creds,
                     std::int64_t tokenID, const ClientOptions& options) {
  if (!creds) return Error::New(kNotSignedIn);
  if (tokenID <= 0) return Error::New("invalid relay API key id");
  // Fetched before anything is changed, so a failure leaves the credentials as they were.
  auto key = TokenKey(Client::ForCredentials(store, *creds, options), ctx, tokenID);
  if (!key) return base::errorf("fetch selected relay API key: %w", {key.error()});
  creds->RelayKey = *key;
  creds->RelayKeyTokenID = tokenID;
  creds->RelayKeySystemChecked = true;
  // Ends the OAuth state: with no expiry time and no client id, a later refresh cannot overwrite
  // the key the user chose.
  creds->RefreshToken.clear();
  creds->RelayKeyExpiresAt = 0;
  creds->OAuthClientID.clear();
  return store.Save(*creds);
}

SelectAutoOutcome SelectAutoRelayKey(const base::Context& ctx, const config::Store& store, config::Credentials* creds,
                                     const ClientOptions& options) {
  if (!creds) return {false, Error::New(kNotSignedIn)};
  Client c = Client::ForCredentials(store, *creds, options);
  auto list = ListEnabledTokens(c, ctx);
  if (!list) return {false, base::errorf("look up auto relay API key: %w", {list.error()})};
  for (const TokenSummary& t : *list)
    if (isAutoCandidate(t)) return {false, SelectRelayKey(ctx, store, creds, t.ID, options)};
  bool created = false;
  auto made = createAutoToken(ctx, c, &created);
  // `created` can be true here, when the token was made but the lookup failed, so the caller
  // learns that the account has changed.
  if (!made) return {created, made.error()};
  // The result holds an optional: the lookup worked, but the new token was not in the list.
  if (!*made) return {true, Error::New("created auto relay API key was not returned by the server")};
  return {true, SelectRelayKey(ctx, store, creds, (*made)->ID, options)};
}

}  // namespace tollvane::api
