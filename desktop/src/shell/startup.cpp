/*
 * Runs the start-up steps in order and turns a failed thread, build or window layer into a line on
 * err and kStartupFailureStatus. context and failure belong to run_startup's frame: the build
 * thread fills one of them, and they are read once it has finished.
 */
#include "desktop/src/shell/startup.h"

#include <exception>
#include <optional>

#include "base/platform/thread.h"
#include "desktop/src/benchmark/run_folder.h"
#include "desktop/src/launch/terminal_runs.h"
#include "desktop/src/update/relaunch.h"

namespace tollvane::desktop {

int run_startup(const std::function<void()>& mend, const std::function<AppContext()>& build,
                const std::function<base::Result<int>(AppContext&)>& runApp, std::ostream& err) {
  mend();
  std::optional<AppContext> context;
  std::string failure;
  auto started = platform::runOnThreadWithStack(kContextThreadStack, "context-build", [&] {
    // Exceptions stop here and cross to the waiting thread as text; context then stays empty,
    // which marks the failed build.
    try {
      context.emplace(build());
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown failure";
    }
  });
  // A set value here is the error. The size in the message is fixed text and has to follow
  // kContextThreadStack.
  if (started) {
    err << "unable to create thread with 8MiB stack: " << started.message() << "\n";
    return kStartupFailureStatus;
  }
  if (!context) {
    err << "failed to create the generated configuration: " << failure << "\n";
    return kStartupFailureStatus;
  }
  auto status = runApp(*context);
  if (!status) {
    err << "error while running application: " << status.error().message() << "\n";
    return kStartupFailureStatus;
  }
  return *status;
}

void setup_app(AppHandle& app) { apply_updated_flag(app); }

void cleanup_abandoned_runs_at_start(const std::filesystem::path& parent) {
  benchmark::cleanup_abandoned_runs(parent);
  launch::cleanup_abandoned_terminal_runs(parent);
}

}  // namespace tollvane::desktop
