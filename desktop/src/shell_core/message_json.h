// Reading the JSON text of a bridge message. A repeated key inside an object
// is kept apart under a marked name instead of silently replacing the first
// value, so that readers of records, which must refuse repeated fields, can
// see it; every other reader simply finds the first value.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace tollvane::desktop {

// The prefix that marks the second and later occurrences of a key.
inline constexpr std::string_view kRepeatedKeyMark = "\x01repeated\x01";

base::Result<base::ojson> parseMessageJSON(std::string_view text);

}  // namespace tollvane::desktop
