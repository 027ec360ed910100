// Slash-separated paths, as in URLs, reduced lexically.
#pragma once

#include <string>
#include <string_view>

namespace tollvane::base {

// The path reduced by Go's path.Clean rules: repeated slashes folded, "."
// dropped, ".." removes the segment before it (at the root it is dropped; in
// a relative path it is kept), no trailing slash, and "." for a path that
// ends up empty.
std::string cleanPath(std::string_view path);

}  // namespace tollvane::base
