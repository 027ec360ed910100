// Putting real values back in place of the placeholders that a reply quotes:
// buffered JSON documents, sequences of JSON values, JSON lines and plain
// text. The arguments of tool calls that the model writes keep their
// placeholders. Nothing here fails: what does not decode passes as it came.
#pragma once

#include <string>
#include <string_view>

#include "sdk/sanitizer/json_value.h"
#include "sdk/sanitizer/mapping.h"
#include "sdk/sanitizer/protocol.h"

namespace tollvane::sanitizer {

// Members never restored, at any depth beneath them: "input", "arguments",
// "args", "partial_json".
const KeySet& restoreSkipKeys();

// The text with every placeholder the mapping knows replaced by its value;
// `replaced` (when given) tells whether any was.
std::string restoreInText(std::string_view text, const Mapping& mapping, bool* replaced = nullptr);

// Restores the value's member strings in place; true when anything changed.
bool restoreJSONValue(JSONValue& value, const Mapping& mapping);

// Whether the body may quote a placeholder the mapping knows, written as it
// is or through escapes. When it may not, restoring leaves it as it came,
// whatever its format, and it need not be read.
bool mayQuoteKnownPlaceholder(std::string_view body, const Mapping& mapping);

std::string restoreBufferedJSON(std::string_view body, const Mapping& mapping);
std::string restoreNDJSON(std::string_view body, const Mapping& mapping);
// Chooses by Content-Type and by the body's first character. A body that
// stays as it came is handed back, not copied.
std::string restoreResponseBytes(std::string body, std::string_view contentType, const Mapping& mapping);

// Trimmed, lower-cased, cut before its first ";" and trimmed again.
std::string normaliseContentType(std::string_view contentType);
bool isBinaryContentType(std::string_view contentType);
bool isSSEContentType(std::string_view contentType);
bool isNDJSONContentType(std::string_view contentType);

}  // namespace tollvane::sanitizer
