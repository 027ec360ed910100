// Member names read the way the relay reads them. The relay's JSON decoder
// matches a member to a field without regard to letter case ("Content" and
// "CONTENT" are its content), so the sanitizer must take the same members for
// the ones it scans, skips or tests, or text it never scanned would reach
// the relay in a member the relay reads as scanned.
#pragma once

#include <string>
#include <string_view>

#include "sdk/sanitizer/protocol.h"

namespace tollvane::sanitizer {

// The name folded for matching: ASCII letters in lower case, and the two
// characters whose simple case folding reaches an ASCII letter, U+017F
// (long s) as "s" and U+212A (Kelvin sign) as "k". Every other byte stays as
// it is: no other character folds onto an ASCII letter, so a name holding
// one matches no ASCII key either way.
std::string foldMemberName(std::string_view name);

// The keys with their names folded, for memberIn.
KeySet foldKeys(const KeySet& keys);

// Whether the member name, folded, is one of the folded keys.
bool memberIn(const KeySet& foldedKeys, std::string_view name);

// Whether the member name, folded, is this folded (lower-case ASCII) name.
bool memberIs(std::string_view name, std::string_view folded);

}  // namespace tollvane::sanitizer
