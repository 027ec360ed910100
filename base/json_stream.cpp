#include "base/json_stream.h"

#include <optional>
#include <string_view>

namespace tollvane::base {

Result<std::string> readJSONValueText(std::istream& in, std::size_t limit) {
  std::string text;
  std::size_t used = 0;
  // The next byte, or nothing at the end of the input or past the limit.
  auto next = [&]() -> std::optional<char> {
    if (used >= limit) return std::nullopt;
    const int c = in.get();
    if (c == std::char_traits<char>::eof()) return std::nullopt;
    ++used;
    return static_cast<char>(c);
  };
  auto ended = [&]() -> Error {
    if (in.bad()) return Error::New("read JSON value: read failed");
    if (used >= limit) return Error::New("read JSON value: longer than " + std::to_string(limit) + " bytes");
    return Error::New("read JSON value: unexpected end of input");
  };
  std::optional<char> c = next();
  while (c && (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r')) c = next();
  if (!c) return ended();
  text += *c;
  if (*c != '{' && *c != '[' && *c != '"') {
    // A number or a literal: it ends where a byte that cannot continue it
    // comes, which stays on the stream, or where the input or the limit ends.
    while (true) {
      if (used >= limit) return text;
      const int p = in.peek();
      if (p == std::char_traits<char>::eof()) {
        if (in.bad()) return ended();
        return text;
      }
      const char b = static_cast<char>(p);
      if (std::string_view(" \t\r\n,]}[{\"").find(b) != std::string_view::npos) return text;
      text += *next();
    }
  }
  int depth = *c == '"' ? 0 : 1;
  bool inString = *c == '"', escaped = false;
  while (depth > 0 || inString) {
    c = next();
    if (!c) return ended();
    text += *c;
    if (inString) {
      if (escaped) escaped = false;
      else if (*c == '\\') escaped = true;
      else if (*c == '"') inString = false;
    } else if (*c == '"') {
      inString = true;
    } else if (*c == '{' || *c == '[') {
      ++depth;
    } else if (*c == '}' || *c == ']') {
      --depth;
    }
  }
  return text;
}

}  // namespace tollvane::base
