// Release version texts ("v1.4.0", "1.4.0-rc.1") compared as major, minor and
// patch numbers; pre-release and build suffixes are ignored.
#pragma once

#include <array>
#include <string_view>

namespace tollvane::cmd {

// Major, minor and patch; -1 for a part that is missing or not a plain
// decimal number.
std::array<long long, 3> parseSemver(std::string_view version);

// -1, 0 or 1 as a is older than, equal to or newer than b.
int compareSemver(std::string_view a, std::string_view b);

}  // namespace tollvane::cmd
