// What the sanitizer's tests share: the key of their mappings, and a text
// written as the sanitizer writes a JSON string.
#pragma once

#include <string>
#include <string_view>

#include "base/gofmt.h"
#include "sdk/sanitizer/json_value.h"

namespace tollvane::sanitizer {

inline const std::string kKey(32, '\x07');

inline std::string quoteJSON(std::string_view s) {
  JSONValue v;
  v.kind = JSONValue::Kind::String;
  v.text = std::string(s);
  return *encodeJSONNoHTMLEscape(v);
}

// What a JSON text says, written as the encoder writes it: two texts that
// decode to the same value give the same bytes, whatever their escapes and
// member order. A text that is not one whole JSON value of valid UTF-8
// gives a message saying so.
inline std::string decodedForm(std::string_view json) {
  auto d = decodeFirstJSON(json);
  if (!d || d->end != json.size() || !base::validUTF8(json))
    return "not one JSON value of valid UTF-8: " + std::string(json);
  return *encodeJSONNoHTMLEscape(d->value);
}

}  // namespace tollvane::sanitizer
