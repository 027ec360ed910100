// Relaunching after an update: the old process starts a fresh one with
// "--updated" and exits; the new one brings its window forward and tells the
// front end once that the update is done.
#pragma once

#include <atomic>

#include "desktop/src/shell_core/app.h"

namespace tollvane::desktop {

inline constexpr const char* kUpdatedArg = "--updated";

// Set during set-up when the app was started with "--updated".
std::atomic<bool>& relaunch_notice_flag();

// Looks for an exact "--updated" among the launch arguments; when found, sets
// the flag and asks the window `main` to unminimize, show and take focus.
void apply_updated_flag(AppHandle& app);

// The flag's value, clearing it in the same step.
bool update_relaunch_notice();

// Starts the app again with its launch arguments and "--updated", then ends
// this process with status 0, whether or not the start worked.
void relaunch_for_update(AppHandle& app);

}  // namespace tollvane::desktop
