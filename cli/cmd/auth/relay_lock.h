// The credentials lock and locked relay-key resolution in the form the
// commands call them (warnings to a stream); the work is done by
// credentiallock.
#pragma once

#include <iosfwd>
#include <string>

#include "cli/cmd/auth/lock_scope.h"

namespace tollvane::cmd {

using credentiallock::acquireCredentialLock;

// Takes the lock, reloads the credentials into `creds` and resolves the key
// for the group (empty: the default key); cache warnings go to `warn`.
inline base::Result<std::string> resolveRelayKey(config::Credentials& creds, const std::string& group,
                                                 std::ostream& warn) {
  return credentiallock::resolveRelayKey(creds, group, warnTo(warn));
}

// The same for a caller that already holds the lock.
inline base::Result<std::string> resolveRelayKeyLocked(config::Credentials& creds, const std::string& group,
                                                       std::ostream& warn) {
  return credentiallock::resolveRelayKeyLocked(creds, group, warnTo(warn));
}

}  // namespace tollvane::cmd
