// Message catalogues and the interface language. Every user-facing text of the
// command-line client is a dotted key ("auth.session_expired") looked up in
// one of eight catalogues compiled into the program (de en es fr ja ko zh
// zh-TW). A key missing in the current language falls back to English, then
// to the key itself, so a missing text shows up on screen as its key.
#pragma once

#include <initializer_list>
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

// Sets the current language from a name in any form ("de_DE.UTF-8", "zh-Hant",
// "ja"); an unknown or empty name gives "en".
void SetLanguage(std::string_view name);

// The current language code ("en" until SetLanguage is called).
std::string Language();

// The first of TOLLVANE_LANG, LC_ALL, LC_MESSAGES, LANG whose value names a
// known language; "en" when none does.
std::string DetectFromEnv();

// The language codes of the catalogues: "en" first, the rest in byte order
// (en de es fr ja ko zh zh-TW).
const std::vector<std::string>& AvailableLanguages();

// A language code for a locale or language name, or "" when none matches.
std::string normalize(std::string_view name);

}  // namespace tollvane::i18n
