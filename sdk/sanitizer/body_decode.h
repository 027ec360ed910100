// Decoding of content-encoded bodies (gzip, zlib-wrapped or raw deflate)
// through zlib, so that compressed requests can be sanitised too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/http.h"
#include "base/result.h"

namespace tollvane::sanitizer {

// The most a request body may hold, before and after decoding.
inline constexpr std::int64_t kMaxBodyBytes = 64 * 1024 * 1024;

// Decodes a body piece by piece.
class BodyDecoder {
 public:
  // "gzip" and "x-gzip": gzip; "deflate": zlib-wrapped deflate, or raw deflate
  // when the stream does not begin with a zlib header. Anything else gives
  // "unsupported content-encoding %q". The value is taken trimmed and
  // lower-cased.
  static base::Result<std::unique_ptr<BodyDecoder>> New(std::string_view encoding);
  virtual ~BodyDecoder() = default;
  // The decoded bytes of the next piece; a bad header or corrupt data is an
  // error.
  virtual base::Result<std::string> write(std::string_view piece) = 0;
  // Whatever is left once the input ended; a stream cut short gives
  // "unexpected EOF".
  virtual base::Result<std::string> finish() = 0;
};

// A whole encoded body decoded. More than `limit` bytes decoded gives
// "decoded body exceeds 67108864 bytes — refusing" (with the limit).
base::Result<std::string> decodeBody(std::string_view encoding, std::string_view body,
                                     std::int64_t limit = kMaxBodyBytes);

// Every Content-Encoding line of the headers as one list: the lines trimmed
// and joined with ", ", empty ones left out. Codings given on several lines
// are the same list given on one, and are decoded (or refused) as that list.
std::string contentEncodingOf(const base::http::Headers& headers);

}  // namespace tollvane::sanitizer
