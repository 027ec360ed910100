#include "desktop/src/launch/quoting.h"

#include "base/gofmt.h"

namespace tollvane::desktop::launch {

namespace {

// PowerShell ends a single-quoted string on U+0027 and on the typographic
// quotes U+2018 to U+201B; each is escaped by writing it twice.
bool powershell_quote_rune(char32_t r) { return r == U'\'' || (r >= 0x2018 && r <= 0x201B); }

template <class Quote>
base::Result<std::vector<std::string>> quote_all(std::span<const std::string> words, Quote quote) {
  std::vector<std::string> out;
  out.reserve(words.size());
  for (const auto& w : words) {
    auto q = quote(w);
    if (!q) return commandError("invalid_request");
    out.push_back(std::move(*q));
  }
  return out;
}

}  // namespace

std::optional<std::string> quote_posix(std::string_view word) {
  if (!base::validUTF8(word)) return std::nullopt;
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') out += "'\"'\"'";
    else out += c;
  }
  out += '\'';
  return out;
}

std::optional<std::string> quote_powershell(std::string_view word) {
  if (!base::validUTF8(word)) return std::nullopt;
  std::string out = "'";
  for (std::size_t i = 0; i < word.size();) {
    auto d = base::decodeRune(word, i);
    auto piece = word.substr(i, d.size);
    out += piece;
    if (powershell_quote_rune(d.rune)) out += piece;
    i += d.size;
  }
  out += '\'';
  return out;
}

base::Result<std::vector<std::string>> quote_posix_args(std::span<const std::string> words) {
  return quote_all(words, quote_posix);
}

base::Result<std::vector<std::string>> quote_powershell_args(std::span<const std::string> words) {
  return quote_all(words, quote_powershell);
}

std::string join_words(const std::vector<std::string>& quoted) {
  std::string out;
  for (const auto& q : quoted) {
    if (!out.empty()) out += ' ';
    out += q;
  }
  return out;
}

base::Result<std::string> powershell_launcher_text(std::string_view working_dir, std::span<const std::string> words) {
  auto dir = quote_powershell(working_dir);
  if (!dir) return commandError("invalid_request");
  auto quoted = quote_powershell_args(words);
  if (!quoted) return quoted.error();
  return "$launcher = $MyInvocation.MyCommand.Path\n"
         "Set-Location -LiteralPath " +
         *dir +
         "\n"
         "Remove-Item -LiteralPath $launcher -Force -ErrorAction SilentlyContinue\n"
         "& " +
         join_words(*quoted) + "\n";
}

base::Result<std::string> posix_launcher_text(std::string_view working_dir, std::span<const std::string> words) {
  auto dir = quote_posix(working_dir);
  if (!dir) return commandError("invalid_request");
  auto quoted = quote_posix_args(words);
  if (!quoted) return quoted.error();
  return "#!/bin/sh\n"
         "launcher=$0\n"
         "cd -- " +
         *dir +
         " || exit 1\n"
         "rm -f -- \"$launcher\"\n"
         "exec " +
         join_words(*quoted) + "\n";
}

}  // namespace tollvane::desktop::launch
