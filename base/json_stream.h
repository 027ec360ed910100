// Reading one JSON value off a stream that its writer may keep open.
#pragma once

#include <cstddef>
#include <istream>
#include <string>

#include "base/result.h"

namespace tollvane::base {

// The text of the first JSON value on a stream, read byte by byte and no
// further than the value's last byte, so a writer that keeps the stream open
// is answered at once (a bare number or literal ends only at the next byte or
// the end of input, as it must). Leading white space is skipped. Fails when
// the input ends or fails first, or when the value would pass `limit` bytes
// counted from the start of the stream. Only where the value ends is checked:
// read the text with one of the readers of base/json.h.
Result<std::string> readJSONValueText(std::istream& in, std::size_t limit);

}  // namespace tollvane::base
