// What the client-target part of the app does at start: it gives sign-out
// its clean-ups (the retired import files, the client configurations) and
// the record of a sign-out under way, and then, off the UI thread, finishes
// a sign-out that a previous run left unfinished, or runs the retired-import
// clean-up once, whatever its outcome.
#pragma once

#include <ostream>

#include "desktop/src/shell/app.h"
#include "desktop/src/shell/dispatcher.h"
#include "desktop/src/shell/states.h"
#include "desktop/src/targets/host.h"

namespace tollvane::desktop::targets {

// The record of an unfinished sign-out, in the app's own folder under the
// application-data folder; nothing when that folder is unresolvable.
std::optional<fs::path> pending_sign_out_record(const TargetHost& host);

// Installs the clean-ups for `host`. A recorded sign-out found to belong to
// another session than the client's is dropped with a line on `log`.
void install_sign_out_cleanups(const TargetHost& host, std::ostream& log);

void setup_targets(AppHandle& app, AuthState& auth, Runtime& runtime);

}  // namespace tollvane::desktop::targets
