// Hashes, HMAC, Base64 and the cryptographic random source (OpenSSL).
// Digest functions return raw bytes; the *Hex forms return lower-case hex.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tollvane::base {

std::string sha256(std::string_view data);
std::string sha256Hex(std::string_view data);
std::string sha512(std::string_view data);
std::string sha512Hex(std::string_view data);
std::string hmacSha256(std::string_view key, std::string_view data);
std::string hmacSha256Hex(std::string_view key, std::string_view data);

// Lower-case hex of the bytes, and back (either case accepted).
std::string hexEncode(std::string_view bytes);
Result<std::string> hexDecode(std::string_view text);

// Compares secrets (tokens, MACs) in time that does not depend on where they differ.
bool constantTimeEqual(std::string_view a, std::string_view b);

// The four Base64 forms: standard or URL-safe alphabet, with or without "=" padding.
enum class Base64 { Std, RawStd, URL, RawURL };

std::string base64Encode(std::string_view data, Base64 form = Base64::Std);
// Strict decoding as Go's encoding/base64 does it: the alphabet and the
// padding of the form, line breaks (\r, \n) ignored, anything else refused
// with "illegal base64 data at input byte N".
Result<std::string> base64Decode(std::string_view text, Base64 form = Base64::Std);

// n bytes from the operating system's cryptographic random source.
Result<std::string> randomBytes(std::size_t n);
// Hex of n random bytes (2n characters).
Result<std::string> randomHex(std::size_t n);

}  // namespace tollvane::base
