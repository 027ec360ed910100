// Bold text, emphasis markers and four status colours; every function returns
// plain text when the terminal shows no colour.
#pragma once

#include <string>
#include <string_view>

namespace tollvane::style {

enum Kind : int { OK = 0, Warn = 1, Fail = 2, Dim = 3 };

// Whether styling is on: standard output is a terminal, NO_COLOR is unset or
// empty and TERM is not "dumb". Decided once, on first use.
bool ColorEnabled();
// Fixes the switch (the entry for tests, or a --no-color style option).
void SetColorEnabled(bool on);

std::string Bold(std::string_view s);
std::string Color(std::string_view s, Kind k);
std::string Badge(std::string_view s, Kind k);
// Every "**text**" (non-empty, no line end, shortest match) becomes Bold(text).
std::string Emph(std::string_view s);

}  // namespace tollvane::style
