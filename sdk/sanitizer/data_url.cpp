#include "sdk/sanitizer/data_url.h"

#include <array>
#include <cstddef>
#include <string>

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

// Whether every byte is one of base64's two alphabets or a line break,
// tested 16 bytes at a time as allURLChars is: an image is megabytes of it.
constexpr std::array<bool, 256> kBase64 = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x80; ++c) {
    const char ch = static_cast<char>(c);
    t[static_cast<std::size_t>(c)] =
        (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || inSet(ch, "+/-_\r\n");
  }
  return t;
}();

bool allBase64Chars(std::string_view s) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const auto set = [](char c) { return _mm_set1_epi8(c); };
  const auto in = [](__m128i v, char lo, char hi) {
    return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(lo - 1))),
                         _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(hi + 1))));
  };
  const __m128i plus = set('+'), slash = set('/'), dash = set('-'), under = set('_'), cr = set('\r'), lf = set('\n');
  for (; i + 16 <= s.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    const __m128i letters = _mm_or_si128(_mm_or_si128(in(v, 'A', 'Z'), in(v, 'a', 'z')), in(v, '0', '9'));
    const __m128i marks = _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, plus), _mm_cmpeq_epi8(v, slash)),
                                                    _mm_or_si128(_mm_cmpeq_epi8(v, dash), _mm_cmpeq_epi8(v, under))),
                                       _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    if (_mm_movemask_epi8(_mm_or_si128(letters, marks)) != 0xffff) return false;
  }
#endif
  for (; i < s.size(); ++i)
    if (!kBase64[static_cast<unsigned char>(s[i])]) return false;
  return true;
}

std::string lowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Media types whose data is text a person or a program wrote.
bool isTextMediaType(std::string_view type) {
  if (type.empty()) return true;
  const std::string t = lowerASCII(type);
  if (t.starts_with("text/")) return true;
  for (std::string_view suffix : {"+json", "+xml", "+yaml"})
    if (t.ends_with(suffix)) return true;
  static constexpr std::string_view kTextApplications[] = {
      "application/json",          "application/xml",          "application/javascript",
      "application/ecmascript",    "application/x-javascript", "application/x-sh",
      "application/x-shellscript", "application/yaml",         "application/x-yaml",
      "application/toml",          "application/x-toml",       "application/x-www-form-urlencoded",
      "application/sql",           "application/graphql",      "application/x-ndjson",
      "application/ndjson",        "application/jsonl",        "application/x-python",
  };
  for (std::string_view a : kTextApplications)
    if (t == a) return true;
  return false;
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

bool isBinaryDataURL(std::string_view s) {
  if (!isDataURL(s)) return false;
  // The media type runs to its first parameter or to the data.
  const std::string_view rest = s.substr(5);
  return !isTextMediaType(rest.substr(0, rest.find_first_of(";,")));
}

bool isBase64Payload(std::string_view s, std::size_t minSize) {
  if (s.size() < minSize || s.empty()) return false;
  // Its padding, and a line break after it.
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  for (int pad = 0; pad < 2 && !s.empty() && s.back() == '='; ++pad) s.remove_suffix(1);
  return !s.empty() && allBase64Chars(s);
}

}  // namespace tollvane::sanitizer
