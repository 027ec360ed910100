// The line format of the product's plain-text logs.
#pragma once

#include <string>
#include <string_view>

namespace tollvane::base {

// The local date and time ("2026/12/14 09:30:00 "), the text and a line feed.
std::string stampedLogLine(std::string_view text);

}  // namespace tollvane::base
