// The writer of ordinary command output, and Sanitize, which makes text from
// the service or another program safe to print on a terminal.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace tollvane::cliout {

// The stream for ordinary command output and menus: standard output unless
// the entry (or a test) points it elsewhere.
std::ostream& Out();
// Points Out at `out` (nullptr: back to standard output). Returns the previous one.
std::ostream* SetOut(std::ostream* out);

// Removes terminal escape sequences (CSI, OSC, two-byte escapes), C0 controls
// other than tab (CR and LF become a blank), DEL, C1 controls and undecodable
// UTF-8 bytes; everything else is kept byte for byte.
std::string Sanitize(std::string_view s);

}  // namespace tollvane::cliout
