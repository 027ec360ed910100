/*
 * Splits version texts into three numbers and compares them from major to patch, the first
 * difference deciding.
 */
#include "cli/cmd/version/semver.h"

#include <limits>

#include "base/strings.h"

namespace tollvane::cmd {

namespace {

long long part(std::string_view p) {
  if (p.empty()) return -1;
  long long v = 0;
  for (char c : p) {
    if (c < '0' || c > '9') return -1;
    // Saturate instead of overflowing: such a number is newer than any real one.
    if (v > (std::numeric_limits<long long>::max() - 9) / 10) return std::numeric_limits<long long>::max();
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

std::array<long long, 3> parseSemver(std::string_view version) {
  std::string_view s = base::trimSpaceASCII(version);
  if (!s.empty() && s[0] == 'v') s.remove_prefix(1);
  // Cutting at "-" and then "+" reduces "v1.4.0-rc.1+b5" to "1.4.0".
  if (auto i = s.find('-'); i != std::string_view::npos) s = s.substr(0, i);
  if (auto i = s.find('+'); i != std::string_view::npos) s = s.substr(0, i);
  // Parts never reached stay -1, so "1.4" compares as older than "1.4.0".
  std::array<long long, 3> out{-1, -1, -1};
  for (int k = 0; k < 3; ++k) {
    if (k == 2) {
      out[2] = part(s);
      break;
    }
    auto dot = s.find('.');
    out[k] = part(s.substr(0, dot));
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  return out;
}

int compareSemver(std::string_view a, std::string_view b) {
  const auto x = parseSemver(a), y = parseSemver(b);
  for (int k = 0; k < 3; ++k) {
    if (x[k] < y[k]) return -1;
    if (x[k] > y[k]) return 1;
  }
  return 0;
}

}  // namespace tollvane::cmd
