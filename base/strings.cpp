#include "base/strings.h"

#include <algorithm>

namespace tollvane::base {

namespace {

constexpr std::string_view kASCIISpace = " \t\n\v\f\r";

// Length of the UTF-8 white-space rune at s[i] (Unicode White_Space as Go's
// unicode.IsSpace sees it), or 0 when s[i] starts no such rune.
std::size_t spaceAt(std::string_view s, std::size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  const std::string_view rest = s.substr(i);
  static constexpr std::string_view multi[] = {"\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\xA8",
                                               "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (std::string_view m : multi)
    if (rest.starts_with(m)) return m.size();
  // U+2000 .. U+200A
  if (rest.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(rest[1]) == 0x80 &&
      static_cast<unsigned char>(rest[2]) >= 0x80 && static_cast<unsigned char>(rest[2]) <= 0x8A)
    return 3;
  return 0;
}

}  // namespace

std::string trimSpace(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size()) {
    const std::size_t n = spaceAt(s, b);
    if (!n) break;
    b += n;
  }
  std::size_t e = s.size();
  while (e > b) {
    // Step back to the start of the last rune; it is trimmed only when the
    // white space it starts ends exactly at e.
    std::size_t start = e - 1;
    while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    if (spaceAt(s.substr(0, e), start) != e - start) break;
    e = start;
  }
  return std::string(s.substr(b, e - b));
}

std::string_view trimSpaceASCII(std::string_view s) {
  const auto b = s.find_first_not_of(kASCIISpace);
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(kASCIISpace);
  return s.substr(b, e - b + 1);
}

namespace {
char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

std::string toLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lowerASCII(c);
  return out;
}

bool equalFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerASCII(a[i]) != lowerASCII(b[i])) return false;
  }
  return true;
}

std::string truncateUTF8(std::string_view s, std::size_t maxBytes, std::string_view marker) {
  if (s.size() <= maxBytes) return std::string(s);
  std::size_t cut = maxBytes;
  // Step back over continuation bytes (at most three) to the start of the
  // sequence that the limit falls into, which is then left out whole.
  for (int k = 0; k < 3 && cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80; ++k) --cut;
  std::string out(s.substr(0, cut));
  out += marker;
  return out;
}

bool contains(const std::vector<std::string>& v, std::string_view s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::vector<std::string_view> split(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (auto at = s.find(sep); at != std::string_view::npos; at = s.find(sep, start)) {
    out.push_back(s.substr(start, at - start));
    start = at + sep.size();
  }
  out.push_back(s.substr(start));
  return out;
}

}  // namespace tollvane::base
