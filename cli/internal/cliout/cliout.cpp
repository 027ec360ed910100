#include "cli/internal/cliout/cliout.h"
#include "cli/internal/cliout/human.h"

#include <algorithm>

#include "base/gofmt.h"

namespace tollvane::cliout {

namespace {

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

}  // namespace

namespace {

std::string sanitize(std::string_view s, bool keepLineFeeds) {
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
    } else if (keepLineFeeds && c == '\n') {
      r += '\n', ++i;
    } else if (keepLineFeeds && c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
      ++i;
    } else if (c == '\n' || c == '\r') {
      r += ' ', ++i;
    } else if (c < 0x20 || c == 0x7F) {
      ++i;
    } else if (c < 0x80) {
      r += static_cast<char>(c), ++i;
    } else {
      const base::DecodedRune d = base::decodeRune(s, i);
      // An undecodable byte goes alone; C1 controls are dropped.
      if (!(d.rune == 0xFFFD && d.size == 1) && (d.rune < 0x80 || d.rune > 0x9F)) r.append(s.substr(i, d.size));
      i += d.size;
    }
  }
  return r;
}

}  // namespace

std::string Sanitize(std::string_view s) { return sanitize(s, false); }

std::string SanitizeLines(std::string_view s) { return sanitize(s, true); }

std::string humanDuration(std::chrono::seconds d) {
  const std::int64_t s = std::max<std::int64_t>(0, d.count());
  if (s < 60) return std::to_string(s) + "s";
  if (s < 3600) return std::to_string(s / 60) + "m";
  if (s < 86400) return std::to_string(s / 3600) + "h";
  return std::to_string(s / 86400) + "d";
}

}  // namespace tollvane::cliout
