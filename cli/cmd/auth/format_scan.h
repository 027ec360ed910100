// The machine-format test run before option parsing: with it the parser's
// own messages are discarded, so the sidecar never sees usage text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tollvane::cmd {

// True for "--format=<value>" / "-format=<value>", or "--format" / "-format"
// followed by the word <value>.
bool scanForFormat(const std::vector<std::string>& args, std::string_view value);

// RFC 3339 UTC text of a Unix time, "" for 0 or less.
std::string unixToRFC3339(long long unixSeconds);

}  // namespace tollvane::cmd
