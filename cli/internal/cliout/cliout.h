// Sanitize, which makes text from the service or another program safe to
// print on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace tollvane::cliout {

// Removes terminal escape sequences (CSI, OSC, two-byte escapes), C0 controls
// other than tab (CR and LF become a blank), DEL, C1 controls and undecodable
// UTF-8 bytes; everything else is kept byte for byte.
std::string Sanitize(std::string_view s);

// Sanitize for a text of several lines: line feeds are kept (a carriage
// return before one is dropped), everything else as Sanitize.
std::string SanitizeLines(std::string_view s);

}  // namespace tollvane::cliout
