/*
 * Cuts, joins and dedupes text and parses integers; the functions hold no state and return fresh
 * strings, so results never point into the input.
 */
#include "cli/internal/tools/strutil.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "base/strings.h"

namespace tollvane::tools {

std::vector<std::string> splitString(std::string_view s, char sep) {
  std::vector<std::string> out;
  for (std::string_view piece : base::split(s, std::string_view(&sep, 1))) out.emplace_back(piece);
  return out;
}

std::vector<std::string> splitFields(std::string_view s, std::string_view seps) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < s.size()) {
    // A find that fails gives npos, which min turns into the end of the text, so the last part
    // needs no separate step.
    const std::size_t end = std::min(s.find_first_of(seps, start), s.size());
    if (end > start) out.emplace_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string joinStrings(const std::vector<std::string>& parts, std::string_view sep) { return base::join(parts, sep); }

std::vector<std::string> dedupeStrings(const std::vector<std::string>& in) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& s : in) {
    if (seen.insert(s).second) out.push_back(s);
  }
  return out;
}

bool parseDecimal(std::string_view s, long long& out) {
  if (s.empty()) return false;
  if (s.front() == '+') return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // Parsing stops at the first non-digit, so "12x" is refused here, though out already holds 12.
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace tollvane::tools
