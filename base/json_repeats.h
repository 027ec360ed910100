// Reading a JSON text whose repeated object keys the caller must see rather
// than have refused or overwritten (messages whose records refuse a repeated
// field with its own error).
#pragma once

#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace tollvane::base {

// parseStrict, except that a repeated object key is kept apart rather than
// refused: its second value stands, after the first, under the key with
// `repeatedMark` put before it, its third under the mark twice, and so on.
// A reader that looks keys up finds the first value; one that must refuse
// repeats can see them.
Result<ojson> parseMarkingRepeats(std::string_view text, std::string_view repeatedMark);

}  // namespace tollvane::base
