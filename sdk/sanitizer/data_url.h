// Whether a string is a data URL: "data:", an optional media type with its
// parameters, an optional ";base64", a comma and the data, all of it written
// as a URL is (no blank, no quote, no control character, nothing beyond
// ASCII). "data:,x", "data:image/png;base64,iVBOR…" and
// "data:text/plain;charset=utf-8,Hello%20there" are; "data: {\"a\":1}", a
// pasted event-stream line, is not, nor is "data:text/plain,two words".
//
// And the other tests of what a string holds that the walk over a request
// leaves alone: encoded payloads, which no detector can read and a
// placeholder would corrupt.
#pragma once

#include <cstddef>
#include <string_view>

namespace tollvane::sanitizer {

bool isDataURL(std::string_view s);

// A data URL of a media type that is not text: an image, a PDF, audio. A
// data URL without a media type is text ("text/plain" is its default), and
// so are "text/…", JSON, XML, scripts and their "+json" and "+xml" kin.
bool isBinaryDataURL(std::string_view s);

// Whether the string is base64 (either alphabet, "=" padding at its end
// only, line breaks allowed) and at least `minSize` bytes long.
bool isBase64Payload(std::string_view s, std::size_t minSize);

}  // namespace tollvane::sanitizer
