// Whether a string is a data URL: "data:", an optional media type with its
// parameters, an optional ";base64", a comma and the data, all of it written
// as a URL is (no blank, no quote, no control character, nothing beyond
// ASCII). "data:,x", "data:image/png;base64,iVBOR…" and
// "data:text/plain;charset=utf-8,Hello%20there" are; "data: {\"a\":1}", a
// pasted event-stream line, is not, nor is "data:text/plain,two words".
#pragma once

#include <string_view>

namespace tollvane::sanitizer {

bool isDataURL(std::string_view s);

}  // namespace tollvane::sanitizer
