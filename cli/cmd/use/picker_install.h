// The steps of a launch that deal with the user's machine: the tool picker,
// installing a missing tool on request, and whether the proxy settings suit
// transparent mode.
#pragma once

#include <string>

#include "base/result.h"
#include "cli/app/context.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::cmd {

base::Result<std::string> interactivePicker(app::Context& ctx);
base::Error ensureToolInstalled(app::Context& ctx, const tools::Tool& tool);
// The variable name when ALL_PROXY/all_proxy is the only proxy setting, else "".
std::string allProxyOnlyEgressVar(const app::Environment& env);

// "use.installer_missing" when the program the installer needs is not on
// PATH; no error otherwise.
base::Error installerMissingError(const tools::Tool& tool, const tools::LaunchEnv& env);
// Runs the installer between the "installing" and "installed" lines; an
// installer that succeeded without the tool becoming findable gives the
// not-on-PATH message (with the folders searched, when known).
base::Error runToolInstall(app::Context& ctx, const tools::Tool& tool);

}  // namespace tollvane::cmd
