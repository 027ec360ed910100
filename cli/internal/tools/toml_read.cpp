/*
 * Parses TOML in two passes: a small scanner first looks for bytes outside ASCII in places other
 * than strings and comments, and only text that passes goes to toml++. The scanner knows just
 * enough syntax to skip strings and comments while counting lines. Both passes report a failure as
 * an error with its line number.
 */
#include "cli/internal/tools/toml_read.h"

#include <sstream>
#include <string>

namespace tollvane::tools {

namespace {

bool startsWith(std::string_view s, size_t at, std::string_view what) { return s.substr(at, what.size()) == what; }

}  // namespace

int tomlStrayNonASCIILine(std::string_view s) {
  int line = 1;
  size_t i = startsWith(s, 0, "\xEF\xBB\xBF") ? 3 : 0;  // a byte-order mark is allowed first
  // Skips a string whose opening quote stands at i, counting its lines. A
  // single-line string also ends at a line feed (toml++ stops there too).
  auto skipString = [&](char quote) {
    const std::string triple(3, quote);
    const bool multi = startsWith(s, i, triple);
    const bool escapes = quote == '"';
    i += multi ? 3 : 1;
    while (i < s.size()) {
      const char c = s[i];
      // Only double-quoted strings have escapes. Stepping over two bytes keeps \" from ending the
      // string, and a line feed after the backslash must be counted here because the branch below
      // never sees it.
      if (escapes && c == '\\') {
        if (i + 1 < s.size() && s[i + 1] == '\n') ++line;
        i += 2;
      } else if (multi && startsWith(s, i, triple)) {
        i += 3;
        for (int extra = 0; extra < 2 && i < s.size() && s[i] == quote; ++extra) ++i;  // """"" ends with two quotes
        return;
      } else if (!multi && c == quote) {
        ++i;
        return;
      } else if (c == '\n') {
        // Leaves i on the line feed so that the main loop counts it, once.
        if (!multi) return;
        ++line;
        ++i;
      } else {
        ++i;
      }
    }
  };
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\n') {
      ++line;
      ++i;
    } else if (c == '#') {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (c == '"' || c == '\'') {
      skipString(static_cast<char>(c));
    } else if (c >= 0x80) {
      return line;
    } else {
      ++i;
    }
  }
  return 0;
}

base::Result<toml::table> parseTOML(std::string_view text) {
  // 0 means no stray byte, so any other value is the line to report.
  if (int line = tomlStrayNonASCIILine(text)) {
    return base::Error::New("toml: line " + std::to_string(line) +
                            ": a character outside ASCII may only stand in a string or comment");
  }
  auto fail = [](const toml::parse_error& e) {
    std::ostringstream msg;
    msg << "toml: line " << e.source().begin.line << ": " << e.description();
    return base::Error::New(msg.str());
  };
#if TOML_EXCEPTIONS
  // toml++ throws or returns its error depending on how it is built; both branches report through
  // fail, so the message is the same.
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& e) {
    return fail(e);
  }
#else
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) return fail(parsed.error());
  return std::move(parsed).table();
#endif
}

}  // namespace tollvane::tools
