// Small text helpers used across the catalogue's files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tollvane::tools {

// Surrounding white space (blank, tab, CR, LF, VT, FF) removed.
std::string_view trimSpace(std::string_view s);
// ASCII lower case.
std::string toLowerASCII(std::string_view s);
// Parts between separators; an empty text gives one empty part.
std::vector<std::string> splitString(std::string_view s, char sep);
std::string joinStrings(const std::vector<std::string>& parts, std::string_view sep);
// Drops later duplicates, keeping the first occurrence.
std::vector<std::string> dedupeStrings(const std::vector<std::string>& in);
// A decimal integer made only of digits (optional leading "-"), no overflow.
bool parseDecimal(std::string_view s, long long& out);

}  // namespace tollvane::tools
