// The signed-in preamble shared by the desktop app's account records: the
// credentials lock held for the record's life and the stored session loaded.
#pragma once

#include <optional>

#include "base/error.h"
#include "cli/app/context.h"
#include "cli/cmd/auth/lock_scope.h"
#include "sdk/config/config.h"

namespace tollvane::cmd {

struct SignedInRecord {
  LockScope lock;
  std::optional<config::Credentials> creds;  // empty when nobody is signed in
};

// Takes the lock, waiting at most credentiallock::CredentialCommandWait (a
// stop of the command ends the wait), and
// loads the session into `rec`. A lock failure is the status record's
// "unavailable" (credentials_locked when another process held it); an
// unreadable credentials file gives `unreadableCode` (for "unavailable",
// credentials_unreadable). Being signed out is no error. A record that only reads
// the session passes `lock` false: credentials.json is replaced whole by a
// rename, so a plain read never sees half a file, and nothing waits for
// another process's lock.
base::Error openSignedInRecord(const app::Context& ctx, SignedInRecord& rec,
                               const char* unreadableCode = "unavailable", bool lock = true);

}  // namespace tollvane::cmd
