// The relay key that launched tools use: resolution (cached default key,
// token selection, creation of an "Auto" key), OAuth refresh, invalidation and
// explicit selection. Nothing here locks: callers that may save the record
// hold the credentials lock from loading it until the call returns.
#pragma once

#include <cstdint>
#include <string>

#include "base/context.h"
#include "base/result.h"
#include "sdk/api/client.h"
#include "sdk/config/config.h"

namespace tollvane::api {

inline const base::Sentinel ErrNoEnabledRelayKey{"no enabled relay API key on the account"};
inline const base::Sentinel ErrNoEnabledRelayKeyInGroup{"no enabled relay API key in the requested group"};

// A key was obtained but saving it in credentials.json failed. The error's
// text is "cache relay key: <Err>"; the key that comes with it is valid.
struct ErrCacheSave {
  base::Error Err;
};
base::Error makeCacheSaveError(base::Error err);
// The ErrCacheSave along the error's chain, or nullptr.
const ErrCacheSave* asCacheSave(const base::Error& err);

// A key and an error; both may be set when the error is an ErrCacheSave.
struct RelayKeyResult {
  std::string key;
  base::Error err;
};

// An OAuth session's key is refreshed when it expires within this time.
inline constexpr std::int64_t kOAuthRefreshWindowSeconds = 24 * 60 * 60;

// The clients these make carry `options` (the user's language); records are
// saved in `store`, whose settings also choose the API base.

// The relay key for the group (empty: the account's default key, which is
// cached in the record and saved). `creds` may be null (not signed in).
RelayKeyResult ResolveRelayKey(const base::Context& ctx, const config::Store& store, config::Credentials* creds,
                               const std::string& group, const ClientOptions& options);

// Renews an OAuth session's key with its refresh token and saves the record.
RelayKeyResult RefreshOAuthRelayKey(const base::Context& ctx, const config::Store& store, config::Credentials* creds,
                                    const ClientOptions& options);

// The refreshed key of an OAuth session that expires within 24 hours (or has
// expired); `produced` false when no refresh was due or it failed.
struct RefreshOutcome {
  std::string key;
  bool produced = false;
  base::Error err;
};
RefreshOutcome refreshRelayKeyIfNeeded(const base::Context& ctx, const config::Store& store, config::Credentials* creds,
                                       const ClientOptions& options);

// Forgets the cached key (not an OAuth session's) so that the next resolution
// looks it up again.
base::Error InvalidateCachedRelayKey(const config::Store& store, config::Credentials* creds);

// Caches the key of the given token as the default key; the record stops
// being an OAuth session.
base::Error SelectRelayKey(const base::Context& ctx, const config::Store& store, config::Credentials* creds,
                           std::int64_t tokenID, const ClientOptions& options);

// Selects the account's own "auto" token, creating one when there is none.
struct SelectAutoOutcome {
  bool created = false;
  base::Error err;
};
SelectAutoOutcome SelectAutoRelayKey(const base::Context& ctx, const config::Store& store, config::Credentials* creds,
                                     const ClientOptions& options);

}  // namespace tollvane::api
