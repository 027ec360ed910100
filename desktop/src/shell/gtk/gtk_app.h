// The window layer on GTK 3 and WebKitGTK 4.1: the window `main` with its
// web view, the app's private scheme serving the embedded front end under
// its content security policy, and the bridge transport over the web view's
// script-message handler and script evaluation. The GTK main loop owns the
// window; task bodies run on a thread pool and their answers come back to
// the loop as idle callbacks.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "desktop/src/shell/context.h"

namespace tollvane::desktop::gtk {

// Creates the app and its window from the context, runs the event loop and
// answers the exit status. Fails when the window cannot be set up.
base::Result<int> runApp(AppContext& context, const std::vector<std::string>& launchArgs);

}  // namespace tollvane::desktop::gtk
