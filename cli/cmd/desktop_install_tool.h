// `desktop-install-tool <tool>`: installs one catalogue program on request of
// the desktop app, in a terminal the user sees.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "cli/app/context.h"

namespace tollvane::cmd {

// Prints its progress on standard output; no error means exit status 0.
base::Error InstallTool(app::Context& ctx, const std::vector<std::string>& words);

}  // namespace tollvane::cmd
