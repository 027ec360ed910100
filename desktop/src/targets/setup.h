// What the client-target part of the app gives at start: sign-out's
// clean-ups (the retired import files, the client configurations) and the
// record of a sign-out under way, which the shell hands to the auth state;
// and then, off the UI thread, the finish of a sign-out that a previous run
// left unfinished, or the retired-import clean-up run once, whatever its
// outcome.
#pragma once

#include <ostream>

#include "desktop/src/auth/auth_state.h"
#include "desktop/src/shell_core/app.h"
#include "desktop/src/shell_core/runtime.h"
#include "desktop/src/targets/host.h"

namespace tollvane::desktop::targets {

// The record of an unfinished sign-out, in the app's own folder under the
// application-data folder; nothing when that folder is unresolvable.
std::optional<fs::path> pending_sign_out_record(const TargetHost& host);

// The clean-ups for `host`. A recorded sign-out found to belong to another
// session than the client's is dropped with a line on `log`, which must
// outlive them.
SignOutCleanups sign_out_cleanups(const TargetHost& host, std::ostream& log);

// Start-up work on `host`; `auth` already holds its clean-ups.
void setup_targets(AppHandle& app, AuthState& auth, Runtime& runtime, const TargetHost& host);

}  // namespace tollvane::desktop::targets
