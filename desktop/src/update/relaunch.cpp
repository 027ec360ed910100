#include "desktop/src/update/relaunch.h"

#include <string>
#include <vector>

namespace tollvane::desktop {

std::atomic<bool>& relaunch_notice_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

void apply_updated_flag(AppHandle& app) {
  const auto& args = app.launchArgs();
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] != kUpdatedArg) continue;
    relaunch_notice_flag().store(true);
    if (Window* w = app.window("main")) {
      // Each request is tried even when the one before it failed.
      w->unminimize();
      w->show();
      w->focus();
    }
    return;
  }
}

bool update_relaunch_notice() { return relaunch_notice_flag().exchange(false); }

void relaunch_for_update(AppHandle& app) {
  const auto& launch = app.launchArgs();
  std::vector<std::string> args(launch.size() > 1 ? launch.begin() + 1 : launch.end(), launch.end());
  args.push_back(kUpdatedArg);
  app.restart(args);
  app.exit(0);
}

}  // namespace tollvane::desktop
