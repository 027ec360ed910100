// HMAC-SHA256 in lower-case hex, written apart from the product's own so that
// fake peers check a signature independently of the code that made it.
#pragma once

#include <string>

namespace tollvane::testsupport {

std::string hmacSha256Hex(const std::string& key, const std::string& text);

}  // namespace tollvane::testsupport
