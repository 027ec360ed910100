#include "cli/internal/cliout/cliout.h"

#include <atomic>
#include <iostream>

namespace tollvane::cliout {

namespace {

std::atomic<std::ostream*> out{nullptr};

// Position after the escape sequence whose ESC byte is at i.
std::size_t skipEscape(std::string_view s, std::size_t i) {
  const std::size_t n = s.size();
  if (i + 1 >= n) return n;  // a lone ESC at the end
  const char kind = s[i + 1];
  if (kind == '[') {  // control sequence: up to a final byte 0x40..0x7E
    for (std::size_t j = i + 2; j < n; ++j) {
      const auto c = static_cast<unsigned char>(s[j]);
      if (c >= 0x40 && c <= 0x7E) return j + 1;
    }
    return n;
  }
  if (kind == ']') {  // operating-system command: up to BEL or ESC "\"
    for (std::size_t j = i + 2; j < n; ++j) {
      if (s[j] == '\a') return j + 1;
      if (s[j] == '\x1b' && j + 1 < n && s[j + 1] == '\\') return j + 2;
    }
    return n;
  }
  return i + 2;
}

// Decodes one UTF-8 character at i: its length and code point, or length 0
// when the bytes there are not a valid (shortest-form, non-surrogate) sequence.
std::size_t decodeUTF8(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) len = 2, cp = b0 & 0x1F, min = 0x80;
  else if (b0 >= 0xE0 && b0 <= 0xEF) len = 3, cp = b0 & 0x0F, min = 0x800;
  else if (b0 >= 0xF0 && b0 <= 0xF4) len = 4, cp = b0 & 0x07, min = 0x10000;
  else return 0;
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

std::ostream& Out() {
  std::ostream* o = out.load(std::memory_order_acquire);
  return o ? *o : std::cout;
}

std::ostream* SetOut(std::ostream* o) { return out.exchange(o, std::memory_order_acq_rel); }

std::string Sanitize(std::string_view s) {
  std::string r;
  if (s.empty()) return r;
  r.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == 0x1B) {
      i = skipEscape(s, i);
    } else if (c == '\t') {
      r += '\t', ++i;
    } else if (c == '\n' || c == '\r') {
      r += ' ', ++i;
    } else if (c < 0x20 || c == 0x7F) {
      ++i;
    } else if (c < 0x80) {
      r += static_cast<char>(c), ++i;
    } else {
      char32_t cp = 0;
      const std::size_t len = decodeUTF8(s, i, cp);
      if (len == 0) {
        ++i;  // an undecodable byte goes alone
      } else {
        if (cp < 0x80 || cp > 0x9F) r.append(s.substr(i, len));  // C1 controls are dropped
        i += len;
      }
    }
  }
  return r;
}

}  // namespace tollvane::cliout
