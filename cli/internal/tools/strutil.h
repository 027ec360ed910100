// Small text helpers used across the catalogue's files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tollvane::tools {

// Parts between separators; an empty text gives one empty part.
std::vector<std::string> splitString(std::string_view s, char sep);
// The non-empty parts between any of the separator characters.
std::vector<std::string> splitFields(std::string_view s, std::string_view seps);
std::string joinStrings(const std::vector<std::string>& parts, std::string_view sep);
// Drops later duplicates, keeping the first occurrence.
std::vector<std::string> dedupeStrings(const std::vector<std::string>& in);
// A decimal integer made only of digits (optional leading "-"), no overflow.
bool parseDecimal(std::string_view s, long long& out);

}  // namespace tollvane::tools
