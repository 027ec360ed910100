// `desktop-install-tool <tool>`: installs one catalogue program on request of
// the desktop app, in a terminal the user sees.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"

namespace tollvane::cmd {

// Prints its progress to cliout::Out(); no error means exit status 0.
base::Error InstallTool(const std::vector<std::string>& words);
// Same, printing to `out`.
base::Error InstallTool(const std::vector<std::string>& words, std::ostream& out);

}  // namespace tollvane::cmd
