// Bold text, emphasis markers and four status colours; every function returns
// plain text when the terminal shows no colour.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tollvane::style {

enum Kind : int { OK = 0, Warn = 1, Fail = 2, Dim = 3 };

// Whether styling is on: the innermost ColorScope's switch on the calling
// thread, else the process default: standard output is a terminal, NO_COLOR
// is unset or empty and TERM is not "dumb", decided once, on first use.
bool ColorEnabled();
// Fixes the switch (the entry for tests, or a --no-color style option);
// inside a ColorScope it changes that scope's switch only.
void SetColorEnabled(bool on);

// Whether a terminal wants styling: `console` (standard output is one), NO_COLOR
// unset or empty and TERM not "dumb", as `lookup` reads them.
bool ColorWanted(bool console, const std::function<std::optional<std::string>(const std::string&)>& lookup);

// Styling on or off for the calling thread while the scope lives (a
// command's run); other threads keep theirs.
class ColorScope {
 public:
  explicit ColorScope(bool on);
  ~ColorScope();
  ColorScope(const ColorScope&) = delete;
  ColorScope& operator=(const ColorScope&) = delete;

 private:
  int saved_;
};

std::string Bold(std::string_view s);
std::string Color(std::string_view s, Kind k);
std::string Badge(std::string_view s, Kind k);
// Every "**text**" (non-empty, no line end, shortest match) becomes Bold(text).
std::string Emph(std::string_view s);

}  // namespace tollvane::style
