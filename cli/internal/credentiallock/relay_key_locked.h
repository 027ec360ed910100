// The forms of the credentials lock that commands use, and relay-key
// resolution under it: the record is reloaded under the lock, so the caller
// works on what the last writer saved, and a key that could not be cached
// is still used (with a warning).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "cli/internal/credentiallock/credentiallock.h"
#include "sdk/api/client.h"
#include "sdk/config/config.h"

namespace tollvane::credentiallock {

// Where the "could not cache" warning goes; default: standard error.
using WarningSink = std::function<void(std::string_view line)>;

// acquire() with the bounded wait of WaitBounds{}; `onWait` and `stop` as in
// acquire(): the command's stop ends the wait.
base::Result<Release> acquireCredentialLock(const config::Store& store, const WaitNotice& onWait = {},
                                            std::stop_token stop = {});

// A notice that writes its line to the sink (standard error when empty).
WaitNotice waitingNotice(const std::function<void(std::string_view line)>& sink = {});

// Takes the lock (saying so through `warn` when it has to wait), reloads
// credentials.json into `creds` (every field), resolves the key for `group`
// (empty: the default key) with clients carrying `options`, and releases the
// lock. The wait for the lock and the service's calls go under `call` (the
// command's, so that its stop ends them).
// Errors: "lock credential cache: %w", the load error, or the resolution's.
base::Result<std::string> resolveRelayKey(const base::Context& call, const config::Store& store,
                                          config::Credentials& creds, const std::string& group,
                                          const api::ClientOptions& options, const WarningSink& warn = {});

// The same for callers that already hold the lock. A key that was resolved
// but not saved is returned, and one warning line is written.
base::Result<std::string> resolveRelayKeyLocked(const base::Context& call, const config::Store& store,
                                                config::Credentials& creds, const std::string& group,
                                                const api::ClientOptions& options, const WarningSink& warn = {});

}  // namespace tollvane::credentiallock
