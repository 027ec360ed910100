// Start-up of the app: what a killed app left half done is mended first,
// the context is built on a thread of its own with a large stack while the
// main thread waits, then the window layer creates the app from it and runs
// the event loop. Any failure on the way ends the process with status 101
// and one line on standard error.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>

#include "base/result.h"
#include "desktop/src/shell_core/app.h"
#include "desktop/src/shell_core/context.h"

namespace tollvane::desktop {

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
inline constexpr int kStartupFailureStatus = 101;

// Runs `mend` (the app's: mend_update_at_start) before anything else: a
// self-update cut short leaves the app and its sidecar of different
// versions until it is finished or undone, and the app's set-up and its
// first commands start the sidecar. Then `build` on the start-up thread and
// `runApp` with its result on this one; answers the process's exit status.
int run_startup(const std::function<void()>& mend, const std::function<AppContext()>& build,
                const std::function<base::Result<int>(AppContext&)>& runApp, std::ostream& err);

// The set-up hook, run once when the window exists: brings the window
// forward after an update relaunch. Never fails.
void setup_app(AppHandle& app);

// What an app that was killed left in `parent` (the system's temporary
// folder when empty), once that app has gone: its benchmark runs, whose
// agents and what they started are ended, and the folders of its terminal
// runs.
void cleanup_abandoned_runs_at_start(const std::filesystem::path& parent = {});

}  // namespace tollvane::desktop
