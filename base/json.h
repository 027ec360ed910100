// JSON as the product writes and reads it. Machine records are nlohmann
// ordered_json objects (keys in field order) written by goMarshal, which
// follows Go's encoding/json text: compact, "<" ">" "&" as \u003c \u003e \u0026,
// U+2028/U+2029 escaped, invalid UTF-8 replaced by U+FFFD, Go float text.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tollvane::base {

using ojson = nlohmann::ordered_json;

// Compact (indent empty) or indented with the given unit ("  "), keys in the
// object's own order.
std::string goMarshal(const ojson& value, std::string_view indent = {});

// A JSON string literal with Go's escaping.
std::string goQuoteJSON(std::string_view s);

// Builds an object record in field order; the "optional" setters leave the key
// out when the value is empty (empty text, zero, false, empty list or object).
class Record {
 public:
  Record& set(std::string_view key, ojson value);
  Record& optional(std::string_view key, const ojson& value);
  const ojson& json() const { return obj_; }
  std::string marshal() const { return goMarshal(obj_); }

 private:
  ojson obj_ = ojson::object();
};

// The deepest nesting of arrays and objects that the readers accept. The
// value's copy, comparison and encoding recurse once per level, and at this
// depth they fit a 1 MiB stack (the shipping platform's main-thread default)
// with room to spare, sanitizer builds included. No reply of the service or
// file of a user comes near it.
inline constexpr int kMaxJSONDepth = 512;

// Every reader: one JSON value with nothing but white space after it, at most
// kMaxJSONDepth levels deep ("invalid JSON: exceeded max depth"); a NUL byte
// anywhere is refused ("invalid JSON: NUL byte at offset 7"), as the text
// would otherwise end there. Errors read like "invalid JSON: <reason>".

// Strict reading: duplicate object keys refused, strings must be valid UTF-8
// and hold no unpaired surrogate escape.
Result<ojson> parseStrict(std::string_view text);

// One JSON value as Go's decoder reads it: a repeated object key keeps its
// place and takes its last value; inside strings each byte that is not valid
// UTF-8 and each unpaired surrogate escape ("\ud800") becomes U+FFFD.
Result<ojson> parseJSON(std::string_view text);

// parseJSON of a text that may hold // and /* */ comments and trailing
// commas (users' settings files).
Result<ojson> parseWithComments(std::string_view text);

}  // namespace tollvane::base
