// Small text helpers shared by every module: white-space trimming, ASCII case
// mapping and membership tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tollvane::base {

// Leading and trailing Unicode white space removed, as Go's strings.TrimSpace
// does (ASCII blanks plus U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000). Returns a copy so that it is safe on
// temporaries.
std::string trimSpace(std::string_view s);

// Leading and trailing ASCII white space (blank, tab, LF, VT, FF, CR) removed;
// other bytes, including Unicode spaces, are kept. The result views into s.
std::string_view trimSpaceASCII(std::string_view s);

// A-Z mapped to a-z; every other byte (UTF-8 included) left as it is.
std::string toLowerASCII(std::string_view s);

// Whether a and b are equal once A-Z are mapped to a-z, without copying.
bool equalFoldASCII(std::string_view a, std::string_view b);

// The first maxBytes bytes of s or fewer, ending before a UTF-8 sequence
// that the limit would cut, followed by `marker` when anything was dropped.
// A text within the limit is returned whole.
std::string truncateUTF8(std::string_view s, std::size_t maxBytes, std::string_view marker);

// The parts with `sep` between them.
std::string join(const std::vector<std::string>& parts, std::string_view sep);

// The pieces of s between the occurrences of `sep` (not empty), viewing into
// s: "a,,b" split at "," is "a", "", "b"; "" is one empty piece.
std::vector<std::string_view> split(std::string_view s, std::string_view sep);

// Whether v holds an element equal to s.
bool contains(const std::vector<std::string>& v, std::string_view s);

}  // namespace tollvane::base
