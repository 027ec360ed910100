// What the app stops itself at sign-out, and once its window has closed.
// The process then ends without the usual teardown (tasks still running on
// the pool would have their libraries torn down under them), so no
// destructor of a managed state runs: whatever would outlive the app and
// hold on to something is stopped here, explicitly.
#pragma once

#include "desktop/src/shell/states.h"

namespace tollvane::desktop {

// Stops the web agents the app started (each with its whole process group,
// so none keeps holding its port) and a sign-in still waiting for the
// browser (nobody is left to read it, and it would hold the command-line
// client's credential lock until it expires), and the watch on the terminal
// runs, whose folders it removes.
void stop_at_quit(ManagedStates& states);

// What only the page that was lost could follow, stopped when the window's
// web process ends: a sign-in waiting for the browser (the page that shows
// its code is gone, the page loaded in its place knows nothing of it, and it
// would answer every new sign-in with "login_in_progress" until it expires)
// and the running benchmark (its results go back only as the answer to the
// lost page's call, and it holds the one run the new page could start).
// Everything else goes on; the new page reads it again.
void stop_for_lost_page(ManagedStates& states);

// The running app's sign-out clean-ups: `cleanups` (the client-target
// part's), and the stop of the web agents the app started, as at quit: they
// run on the signed-out account's relay key, and would keep it in use after
// its session ended (also the one the service revoked, whose sign-out the
// page asks for itself).
SignOutCleanups app_sign_out_cleanups(ManagedStates& states, SignOutCleanups cleanups);

}  // namespace tollvane::desktop
