// Text helpers of the prompts: case-insensitive comparison with Go's rules.
#pragma once

#include <string>
#include <string_view>

namespace tollvane::cliprompt {

// Equal under simple case folding (Go's strings.EqualFold) for the Latin,
// Greek, Cyrillic, Armenian and full-width letters; other characters must
// match exactly. Invalid UTF-8 bytes compare as themselves.
bool equalFold(std::string_view a, std::string_view b);

// Each letter replaced by its folded (lower-case) form, as equalFold sees it.
std::string foldCase(std::string_view s);

}  // namespace tollvane::cliprompt
