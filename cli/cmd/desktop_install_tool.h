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

// Fills Go-style explicitly indexed verbs ("%[1]s", "%[2]q") of a catalogue
// text with text arguments; plain "%s"/"%q" take the arguments in order.
std::string fillIndexed(const std::string& format, const std::vector<std::string>& args);

}  // namespace tollvane::cmd
