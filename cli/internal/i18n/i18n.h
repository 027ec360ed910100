// Message catalogues and the interface language. Every user-facing text of the
// command-line client is a dotted key ("auth.session_expired") looked up in
// one of eight catalogues compiled into the program (de en es fr ja ko zh
// zh-TW). A key missing in the current language falls back to English, then
// to the key itself, so a missing text shows up on screen as its key.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/gofmt.h"

namespace tollvane::i18n {

// The text of `key` in the current language (never fails; see above).
std::string T(std::string_view key);

// goSprintf(T(key), args): the text with its Go-style placeholders filled.
std::string Tf(std::string_view key, std::initializer_list<base::FmtArg> args);

// Whether some catalogue holds `key` (T returning its own key means "no").
bool Has(std::string_view key);

// The current language is the one of the innermost LanguageScope open on the
// calling thread, else the process default.

// Sets the current language from a name in any form ("de_DE.UTF-8", "zh-Hant",
// "ja"); an unknown or empty name gives "en". Inside a LanguageScope it
// changes that scope's language only (for the rest of its life).
void SetLanguage(std::string_view name);

// The current language code ("en" until SetLanguage is called).
std::string Language();

// A language for the calling thread while the scope lives, so that commands
// running on different threads each show their own; other threads and code
// after the scope see what they saw before. Name as for SetLanguage.
class LanguageScope {
 public:
  explicit LanguageScope(std::string_view name);
  ~LanguageScope();
  LanguageScope(const LanguageScope&) = delete;
  LanguageScope& operator=(const LanguageScope&) = delete;

 private:
  std::size_t saved_;
};

// Reads one environment variable; nullopt when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The first of TOLLVANE_LANG, LC_ALL, LC_MESSAGES, LANG whose value names a
// known language; "en" when none does.
std::string DetectFrom(const EnvLookup& lookup);

// The language codes of the catalogues: "en" first, the rest in byte order
// (en de es fr ja ko zh zh-TW).
const std::vector<std::string>& AvailableLanguages();

// A language code for a locale or language name, or "" when none matches.
std::string normalize(std::string_view name);

}  // namespace tollvane::i18n
