// What the app stops itself once its window has closed. The process then
// ends without the usual teardown (tasks still running on the pool would
// have their libraries torn down under them), so no destructor of a managed
// state runs: whatever would outlive the app and hold on to something is
// stopped here, explicitly.
#pragma once

#include "desktop/src/shell/states.h"

namespace tollvane::desktop {

// Stops the web agents the app started (each with its whole process group,
// so none keeps holding its port) and a sign-in still waiting for the
// browser (nobody is left to read it, and it would hold the command-line
// client's credential lock until it expires), and the watch on the terminal
// runs, whose folders it removes.
void stop_at_quit(ManagedStates& states);

}  // namespace tollvane::desktop
