// The steps of a launch that deal with the user's machine: the tool picker,
// installing a missing tool on request, and whether the proxy settings suit
// transparent mode.
#pragma once

#include <string>

#include "base/result.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::cmd {

base::Result<std::string> interactivePicker();
base::Error ensureToolInstalled(const tools::Tool& tool);
// The variable name when ALL_PROXY/all_proxy is the only proxy setting, else "".
std::string allProxyOnlyEgressVar();

}  // namespace tollvane::cmd
