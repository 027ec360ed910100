// What the sanitizer's tests share: the key of their mappings, and a text
// written as the sanitizer writes a JSON string.
#pragma once

#include <string>
#include <string_view>

#include "sdk/sanitizer/json_value.h"

namespace tollvane::sanitizer {

inline const std::string kKey(32, '\x07');

inline std::string quoteJSON(std::string_view s) {
  JSONValue v;
  v.kind = JSONValue::Kind::String;
  v.text = std::string(s);
  return *encodeJSONNoHTMLEscape(v);
}

}  // namespace tollvane::sanitizer
