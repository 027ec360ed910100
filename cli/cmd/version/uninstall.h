// `tollvane version uninstall`: removes the configuration directory, the data
// directory and the executable (unless a package manager owns it), after
// showing the plan and asking. Tool credentials that launches left in the
// tools' own files are scrubbed as sign-out does, whatever is kept.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "cli/app/context.h"

namespace tollvane::cmd {

// The standing sanitizer proxy: whether it runs, and its verified stop.
struct SanitizerControl {
  std::function<bool()> isRunning;
  std::function<base::Error(app::Context&)> stop;
};

// The stop this build offers: none that checks the process on record is
// really the sanitizer, so a running one is left alone and reported.
base::Error leaveStandingSanitizer(app::Context& ctx);

struct uninstallPlan {
  std::string configDir;
  std::string dataDir;
  std::string binaryPath;
  std::string installMethod;
  bool proxyRunning = false;
  bool keepConfig = false, keepData = false, keepBinary = false;
};

base::Error Uninstall(app::Context& ctx, const std::vector<std::string>& args, const SanitizerControl& sanitizer);

base::Result<std::string> uninstallDataDir(const app::Context& ctx);
base::Result<uninstallPlan> buildUninstallPlan(app::Context& ctx, bool keepConfig, bool keepData, bool keepBinary,
                                               const SanitizerControl& sanitizer);
void renderUninstallPlan(app::Context& ctx, const uninstallPlan& plan);
base::Error executeUninstallPlan(app::Context& ctx, const uninstallPlan& plan, const SanitizerControl& sanitizer);
base::Error removeTree(const std::string& path);

}  // namespace tollvane::cmd
