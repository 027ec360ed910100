#include "cli/internal/cliprompt/text.h"

#include <cstdint>

namespace tollvane::cliprompt {

namespace {

// Decodes one rune at s[i]; an invalid byte decodes as itself (0x80 | tag)
// with length 1 and a marker so it only equals the same byte.
struct Rune {
  std::uint32_t cp;
  std::size_t len;
  bool valid;
};

Rune decode(std::string_view s, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return {c, 1, true};
  int len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return {c, 1, false};
  std::uint32_t cp = c & (0xFF >> (len + 1));
  for (int k = 1; k < len; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return {c, 1, false};
    cp = (cp << 6) | (d & 0x3F);
  }
  return {cp, static_cast<std::size_t>(len), true};
}

void encode(std::uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The lower-case partner of an upper-case letter in the covered scripts.
std::uint32_t fold(std::uint32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c < 0x80) return c;
  if (c == 0x212A) return 'k';     // KELVIN SIGN
  if (c == 0x017F) return 's';     // LONG S
  if (c == 0x212B) return 0x00E5;  // ANGSTROM SIGN
  if (c == 0x00B5) return 0x03BC;  // MICRO SIGN
  if ((c >= 0x00C0 && c <= 0x00DE) && c != 0x00D7) return c + 0x20;
  if (c == 0x0178) return 0x00FF;
  if (c >= 0x0100 && c <= 0x017F) {
    // Latin Extended-A pairs: even upper / odd lower, shifted by one in two runs.
    if ((c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E)) return (c % 2 == 1) ? c + 1 : c;
    if (c == 0x0130 || c == 0x0131 || c == 0x0138 || c == 0x0149) return c;
    return (c % 2 == 0) ? c + 1 : c;
  }
  if (c >= 0x0391 && c <= 0x03AB && c != 0x03A2) return c + 0x20;
  if (c == 0x03C2) return 0x03C3;  // final sigma
  if (c >= 0x0410 && c <= 0x042F) return c + 0x20;
  if (c >= 0x0400 && c <= 0x040F) return c + 0x50;
  if (c >= 0x0460 && c <= 0x04FF && c != 0x0482 && !(c >= 0x0483 && c <= 0x0489)) {
    if (c == 0x04C0) return 0x04CF;
    if (c >= 0x04C1 && c <= 0x04CE) return (c % 2 == 1) ? c + 1 : c;
    return (c % 2 == 0) ? c + 1 : c;
  }
  if (c >= 0x0531 && c <= 0x0556) return c + 0x30;
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 0x20;
  return c;
}

}  // namespace

std::string foldCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    Rune r = decode(s, i);
    if (r.valid) encode(fold(r.cp), out);
    else out.push_back(s[i]);
    i += r.len;
  }
  return out;
}

bool equalFold(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    Rune x = decode(a, i), y = decode(b, j);
    if (x.valid != y.valid) return false;
    if (x.valid ? fold(x.cp) != fold(y.cp) : x.cp != y.cp) return false;
    i += x.len;
    j += y.len;
  }
  return i == a.size() && j == b.size();
}

}  // namespace tollvane::cliprompt
