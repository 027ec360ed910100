// What the sanitizer's tests share: the key of their mappings, a text
// written as the sanitizer writes a JSON string, and a file's contents.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/fs.h"
#include "sdk/sanitizer/json_value.h"

namespace tollvane::sanitizer {

inline const std::string kKey(32, '\x07');

inline std::string quoteJSON(std::string_view s) {
  JSONValue v;
  v.kind = JSONValue::Kind::String;
  v.text = std::string(s);
  return *encodeJSONNoHTMLEscape(v);
}

// "<unreadable>" for a file that cannot be read, which no test expects.
inline std::string readAll(const std::filesystem::path& p) { return base::readFile(p).value_or("<unreadable>"); }

}  // namespace tollvane::sanitizer
