#include "sdk/sanitizer/data_url.h"

#include <array>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Whether every byte is one a URL holds as it is. A data URL may be
// megabytes of an image, so 16 bytes are tested at a time: printable ASCII
// but the blank and the nine characters a URL must escape.
bool allURLChars(std::string_view s) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const auto set = [](char c) { return _mm_set1_epi8(c); };
  const __m128i blank = set(' '), del = set(0x7f), quote = set('"'), lt = set('<'), gt = set('>'),
                backslash = set('\\'), caret = set('^'), grave = set('`'), beforeBrace = set('z'), tilde = set('~');
  for (; i + 16 <= s.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    // Bytes from 0x80 up count as negative, so not above the blank.
    const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(v, blank), _mm_cmplt_epi8(v, del));
    const __m128i braces = _mm_and_si128(_mm_cmpgt_epi8(v, beforeBrace), _mm_cmplt_epi8(v, tilde));  // "{|}"
    const __m128i escaped =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, lt)),
                                  _mm_or_si128(_mm_cmpeq_epi8(v, gt), _mm_cmpeq_epi8(v, backslash))),
                     _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, caret), _mm_cmpeq_epi8(v, grave)), braces));
    if (_mm_movemask_epi8(_mm_andnot_si128(escaped, printable)) != 0xffff) return false;
  }
#endif
  for (; i < s.size(); ++i)
    if (!kURL[static_cast<unsigned char>(s[i])]) return false;
  return true;
}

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
  return allURLChars(s.substr(at + 1));
}

}  // namespace tollvane::sanitizer
