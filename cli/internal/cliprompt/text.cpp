#include "cli/internal/cliprompt/text.h"

#include <cstdint>

#include "base/gofmt.h"

namespace tollvane::cliprompt {

namespace {

// One rune at s[i]; a byte that starts no valid UTF-8 sequence stands alone
// and only equals the same byte.
struct Rune {
  std::uint32_t cp;
  std::size_t len;
  bool valid;
};

Rune decode(std::string_view s, std::size_t i) {
  const base::DecodedRune d = base::decodeRune(s, i);
  if (d.rune == 0xFFFD && d.size == 1) return {static_cast<unsigned char>(s[i]), 1, false};
  return {d.rune, d.size, true};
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
    if (r.valid) base::appendRune(out, fold(r.cp));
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
