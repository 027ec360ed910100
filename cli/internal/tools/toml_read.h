// Reading TOML documents from the user's own files (Codex's and Grok's
// config.toml). toml++ 3.3 reaches undefined behaviour on a character
// outside ASCII where only ASCII may stand (a bare key, a table header,
// between values): its white-space test runs off its own table. TOML allows
// such characters only inside strings and comments, so text that has one
// anywhere else is refused here, with the parse error it deserves, before
// toml++ sees it.
#pragma once

#include <toml++/toml.h>

#include <string_view>

#include "base/result.h"

namespace tollvane::tools {

// The line (from 1) of the first byte outside ASCII that stands outside a
// string or comment, or 0 when there is none.
int tomlStrayNonASCIILine(std::string_view text);

// Parses a TOML document. A syntax error gives "toml: line N: <description>".
base::Result<toml::table> parseTOML(std::string_view text);

}  // namespace tollvane::tools
