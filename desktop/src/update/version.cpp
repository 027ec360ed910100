/*
 * Reads version text into numbers and identifiers, writes it back, and orders two versions.
 * Parsing cuts from the right, build metadata first, then the pre-release, and what is left must
 * be exactly three numbers. The comparison of numeric identifiers relies on the parser having
 * refused leading zeros.
 */
#include "desktop/src/update/version.h"

#include <limits>

namespace tollvane::desktop {

namespace {

bool digits(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

std::optional<std::uint64_t> number(std::string_view s) {
  if (!digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    // Leaves room for any next digit, so the step below cannot overflow; the top few values, from
    // 18446744073709551610 up, are refused as well.
    if (v > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty.
std::optional<std::vector<std::string>> identifiers(std::string_view s, bool numericNoLeadingZero) {
  std::vector<std::string> out;
  while (true) {
    const auto dot = s.find('.');
    std::string_view id = s.substr(0, dot);
    if (id.empty() || id.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-") !=
                          std::string_view::npos)
      return std::nullopt;
    // Refuses "rc.01" as a pre-release, while "01a" passes as a word; build metadata may hold
    // "001".
    if (numericNoLeadingZero && digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
    out.emplace_back(id);
    if (dot == std::string_view::npos) return out;
    // A trailing dot leaves an empty rest, which the next pass refuses, so "rc." fails.
    s.remove_prefix(dot + 1);
  }
}

}  // namespace

std::string ReleaseVersion::text() const {
  std::string t = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre.size(); ++i) t += (i ? "." : "-") + pre[i];
  return t;
}

std::optional<ReleaseVersion> parseReleaseVersion(std::string_view s) {
  if (!s.empty() && s[0] == 'v') s.remove_prefix(1);
  ReleaseVersion v;
  // Build metadata is cut first because it may hold dashes: in "1.0.0+a-b" the dash must not start
  // a pre-release.
  if (auto plus = s.find('+'); plus != std::string_view::npos) {
    if (!identifiers(s.substr(plus + 1), false)) return std::nullopt;
    v.build = std::string(s.substr(plus + 1));
    s = s.substr(0, plus);
  }
  if (auto dash = s.find('-'); dash != std::string_view::npos) {
    auto pre = identifiers(s.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    v.pre = std::move(*pre);
    s = s.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const auto dot = s.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
    auto n = number(s.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    if (dot != std::string_view::npos) s.remove_prefix(dot + 1);
  }
  return v;
}

int compareReleaseVersions(const ReleaseVersion& a, const ReleaseVersion& b) {
  const std::uint64_t x[] = {a.major, a.minor, a.patch}, y[] = {b.major, b.minor, b.patch};
  for (int i = 0; i < 3; ++i)
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  // A release ranks above its pre-releases.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
  // The first differing identifier decides: rc.2 is older than rc.10, since one digit is shorter
  // than two.
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const std::string &p = a.pre[i], &q = b.pre[i];
    if (p == q) continue;
    const bool pn = digits(p), qn = digits(q);
    if (pn && qn) {
      // Numeric identifiers by value (no leading zeros, so length first).
      if (p.size() != q.size()) return p.size() < q.size() ? -1 : 1;
      return p < q ? -1 : 1;
    }
    if (pn != qn) return pn ? -1 : 1;  // numbers rank below words
    return p < q ? -1 : 1;
  }
  // The shared identifiers are all equal here, so the longer list is newer: 1.0.0-rc is older than
  // 1.0.0-rc.1.
  if (a.pre.size() == b.pre.size()) return 0;
  return a.pre.size() < b.pre.size() ? -1 : 1;
}

}  // namespace tollvane::desktop
