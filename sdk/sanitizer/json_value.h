// The JSON that the sanitizer reads and writes again. Numbers keep the text
// they were written in, so that rewriting or restoring never changes a digit;
// objects keep one member per key (the last one written wins) in ascending
// byte order of their keys, which is the order they are written in again.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tollvane::sanitizer {

class JSONValue {
 public:
  enum class Kind { Null, False, True, Number, String, Array, Object };
  using Member = std::pair<std::string, JSONValue>;

  // Defined where the type is complete, as its members hold it again.
  JSONValue();
  ~JSONValue();
  JSONValue(const JSONValue&);
  JSONValue(JSONValue&&) noexcept;
  JSONValue& operator=(const JSONValue&);
  JSONValue& operator=(JSONValue&&) noexcept;

  Kind kind = Kind::Null;
  // A string's decoded text, or a number's text as written.
  std::string text;
  std::vector<JSONValue> items;  // Array
  std::vector<Member> members;   // Object, sorted by key, keys unique

  bool isString() const { return kind == Kind::String; }
  bool isObject() const { return kind == Kind::Object; }
  bool isArray() const { return kind == Kind::Array; }
  bool isNumber() const { return kind == Kind::Number; }
  // The member with this key, or nullptr (objects only).
  const JSONValue* find(std::string_view key) const;
  JSONValue* find(std::string_view key);
};

// The first JSON value of `text` from `pos` on (leading white space skipped),
// and the offset just past it. Strings are decoded as the rest of the product
// reads them: invalid UTF-8 and unpaired surrogate escapes become U+FFFD.
// Nesting deeper than base::kMaxJSONDepth is refused.
struct DecodedJSON {
  JSONValue value;
  std::size_t end = 0;
};
base::Result<DecodedJSON> decodeFirstJSON(std::string_view text, std::size_t pos = 0);

// Compact JSON: members in key order, numbers as their kept text, "<", ">"
// and "&" written as they are, U+2028 and U+2029 escaped, bytes that are not
// valid UTF-8 written as U+FFFD, no final newline. Fails only for a number
// whose kept text is not a JSON number.
base::Result<std::string> encodeJSONNoHTMLEscape(const JSONValue& value);

// Whether the text is a number as JSON writes them.
bool validJSONNumber(std::string_view text);

}  // namespace tollvane::sanitizer
