#include "sdk/sanitizer/data_url.h"

#include <array>
#include <cstddef>

namespace tollvane::sanitizer {

namespace {

constexpr bool inSet(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// Characters of a media type's names and parameters (the MIME token):
// printable ASCII but the blank and the separators.
constexpr std::array<bool, 256> kToken = [] {
  std::array<bool, 256> t{};
  for (int c = 0x21; c < 0x7f; ++c) t[static_cast<std::size_t>(c)] = !inSet(static_cast<char>(c), "()<>@,;:\\\"/[]?=");
  return t;
}();

// Characters a URL holds as they are: unreserved, reserved and "%".
constexpr std::array<bool, 256> kURL = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x80; ++c) {
    const char ch = static_cast<char>(c);
    t[static_cast<std::size_t>(c)] = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                                     inSet(ch, "-._~:/?#[]@!$&'()*+,;=%");
  }
  return t;
}();

// The end of the token that begins at `at` (`at` itself when there is none).
std::size_t tokenEnd(std::string_view s, std::size_t at) {
  while (at < s.size() && kToken[static_cast<unsigned char>(s[at])]) ++at;
  return at;
}

}  // namespace

bool isDataURL(std::string_view s) {
  constexpr std::string_view kScheme = "data:", kBase64 = ";base64,";
  if (!s.starts_with(kScheme)) return false;
  std::size_t at = kScheme.size();
  // The media type, when there is one: type "/" subtype.
  if (const std::size_t type = tokenEnd(s, at); type > at) {
    if (type >= s.size() || s[type] != '/') return false;
    const std::size_t subtype = tokenEnd(s, type + 1);
    if (subtype == type + 1) return false;
    at = subtype;
  }
  // Its parameters, each name "=" value; ";base64" comes last.
  while (at < s.size() && s[at] == ';') {
    if (s.substr(at).starts_with(kBase64)) {
      at += kBase64.size() - 1;
      break;
    }
    const std::size_t name = tokenEnd(s, at + 1);
    if (name == at + 1 || name >= s.size() || s[name] != '=') return false;
    const std::size_t value = tokenEnd(s, name + 1);
    if (value == name + 1) return false;
    at = value;
  }
  if (at >= s.size() || s[at] != ',') return false;
  for (std::size_t i = at + 1; i < s.size(); ++i)
    if (!kURL[static_cast<unsigned char>(s[i])]) return false;
  return true;
}

}  // namespace tollvane::sanitizer
