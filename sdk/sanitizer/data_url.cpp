#include "sdk/sanitizer/data_url.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/gofmt.h"
#include "base/url.h"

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

// What the characters of a string say of it as base64, told in one pass,
// 16 bytes at a time as allURLChars is: an image is megabytes of it.
struct Base64Chars {
  bool valid = true;      // every byte is of base64's two alphabets or a line break
  bool standard = false;  // it has "+" or "/"
  bool urlSafe = false;   // it has "-" or "_"
  bool lineBreaks = false;
};

Base64Chars base64Chars(std::string_view s) {
  Base64Chars out;
  std::size_t i = 0;
#if defined(__SSE2__)
  const auto set = [](char c) { return _mm_set1_epi8(c); };
  const auto in = [](__m128i v, char lo, char hi) {
    return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(lo - 1))),
                         _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(hi + 1))));
  };
  const __m128i plus = set('+'), slash = set('/'), dash = set('-'), under = set('_'), cr = set('\r'), lf = set('\n');
  __m128i standard = _mm_setzero_si128(), urlSafe = standard, breaks = standard;
  for (; i + 16 <= s.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    // Setting bit 5 folds A-Z onto a-z, and nothing else onto them.
    const __m128i letters = _mm_or_si128(in(_mm_or_si128(v, set(0x20)), 'a', 'z'), in(v, '0', '9'));
    const __m128i std = _mm_or_si128(_mm_cmpeq_epi8(v, plus), _mm_cmpeq_epi8(v, slash));
    const __m128i url = _mm_or_si128(_mm_cmpeq_epi8(v, dash), _mm_cmpeq_epi8(v, under));
    const __m128i brk = _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letters, std), _mm_or_si128(url, brk))) != 0xffff) {
      out.valid = false;
      return out;
    }
    standard = _mm_or_si128(standard, std);
    urlSafe = _mm_or_si128(urlSafe, url);
    breaks = _mm_or_si128(breaks, brk);
  }
  out.standard = _mm_movemask_epi8(standard) != 0;
  out.urlSafe = _mm_movemask_epi8(urlSafe) != 0;
  out.lineBreaks = _mm_movemask_epi8(breaks) != 0;
#endif
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) continue;
    if (c == '+' || c == '/') {
      out.standard = true;
    } else if (c == '-' || c == '_') {
      out.urlSafe = true;
    } else if (c == '\r' || c == '\n') {
      out.lineBreaks = true;
    } else {
      out.valid = false;
      return out;
    }
  }
  return out;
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

namespace {

// Decoded bytes read to tell binary data from text before the whole is
// decoded: a binary format's header (a PNG's, a JPEG's, a PDF's, a RIFF's)
// shows in its first few dozen bytes, and a few kilobytes tell nearly all
// the rest. A large payload is decoded whole only when it is text, and is
// scanned then.
constexpr std::size_t kProbeSymbols[] = {64, 4096};  // 48 bytes decoded, then 3 KiB
constexpr std::size_t kProbeBytes = 3072;

// The widths encoders wrap base64 at: PEM's and OpenSSL's 64, MIME's 76.
// Lines of any other width are no base64 as encoders write it: a list of
// keys one to a line is made of base64's characters too, and must be read
// as the text it is.
bool wrapWidth(std::size_t width) { return width == 64 || width == 76; }

// How a base64 string is laid out in lines, or nothing when it is not laid
// out as encoders lay it out.
struct Lines {
  bool ok = false;
  std::size_t width = 0;  // 0: one line
  std::string_view lineBreak;
  bool finalBreak = false;
  std::size_t breakBytes = 0;  // the bytes of all its line breaks
};

Lines linesOf(std::string_view s) {
  Lines out;
  const auto* first = static_cast<const char*>(std::memchr(s.data(), '\n', s.size()));
  if (!first) {
    out.ok = !std::memchr(s.data(), '\r', s.size());
    return out;
  }
  const auto nl = static_cast<std::size_t>(first - s.data());
  const bool crlf = nl > 0 && s[nl - 1] == '\r';
  out.lineBreak = crlf ? "\r\n" : "\n";
  out.width = nl - (crlf ? 1 : 0);
  // Every line a width apart, the last (after the last break) no longer;
  // no carriage return but those of the breaks.
  const std::size_t stride = out.width + out.lineBreak.size();
  if (!crlf && std::memchr(s.data(), '\r', s.size())) return out;
  std::size_t at = 0;
  while (true) {
    const std::string_view rest = s.substr(at);
    const auto* next = static_cast<const char*>(std::memchr(rest.data(), '\n', rest.size()));
    if (!next) {
      if (rest.size() > out.width || (crlf && std::memchr(rest.data(), '\r', rest.size()))) return out;
      out.finalBreak = rest.empty();
      break;
    }
    const auto end = static_cast<std::size_t>(next - rest.data()) + 1;
    if (end <= out.lineBreak.size()) return out;  // an empty line
    if (end != stride) {
      // Only the last line may be shorter, and then the string ends.
      if (end > stride || at + end != s.size()) return out;
    }
    const std::size_t width = end - out.lineBreak.size();
    if (crlf && (rest[end - 2] != '\r' || std::memchr(rest.data(), '\r', width))) return out;
    out.breakBytes += out.lineBreak.size();
    at += end;
  }
  // One line with a break after it is one line.
  if (out.breakBytes == out.lineBreak.size() && out.finalBreak) {
    out.ok = true;
    out.width = 0;
    return out;
  }
  out.ok = wrapWidth(out.width);
  return out;
}

// The offset in `s` after `symbols` characters that are not line breaks.
std::size_t afterSymbols(std::string_view s, std::size_t symbols) {
  std::size_t at = 0;
  for (; at < s.size() && symbols > 0; ++at)
    if (s[at] != '\n' && s[at] != '\r') --symbols;
  return at;
}

}  // namespace

bool isText(std::string_view bytes, bool cutShort) {
  if (cutShort) {
    // A character whose lead byte is among the last three may go on beyond
    // them: the bytes it has so far are left out.
    std::size_t back = 0;
    while (back < 3 && back < bytes.size() &&
           (static_cast<unsigned char>(bytes[bytes.size() - 1 - back]) & 0xC0) == 0x80)
      ++back;
    if (back < bytes.size()) {
      const auto lead = static_cast<unsigned char>(bytes[bytes.size() - 1 - back]);
      const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (need > back + 1) bytes.remove_suffix(back + 1);
    }
  }
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      if (c < 0x20 && !(c >= '\t' && c <= '\r') && c != 0x1B) return false;
      ++i;
      continue;
    }
    const base::DecodedRune r = base::decodeRune(bytes, i);
    if (r.rune == 0xFFFD && r.size == 1) return false;
    i += r.size;
  }
  return true;
}

EncodedPayload readBase64(std::string_view s) {
  EncodedPayload out;
  // Its padding, before a line break that ends it.
  const std::string_view finalBreak = s.ends_with("\r\n") ? "\r\n" : s.ends_with("\n") ? "\n" : "";
  std::string_view body = s.substr(0, s.size() - finalBreak.size());
  std::size_t padding = 0;
  while (padding < 2 && body.ends_with('=')) {
    body.remove_suffix(1);
    ++padding;
  }
  // One alphabet; lines as encoders lay them out; padding where the length
  // needs it and nowhere else.
  const Base64Chars chars = base64Chars(body);
  if (body.empty() || !chars.valid || (chars.standard && chars.urlSafe)) return out;
  Lines lines;
  if (chars.lineBreaks || !finalBreak.empty()) {
    lines = linesOf(s);
    if (!lines.ok) return out;
  }
  const std::size_t symbols = body.size() - (lines.breakBytes - finalBreak.size());
  if (symbols % 4 == 1 || (padding > 0 && (symbols + padding) % 4 != 0)) return out;
  // Written with padding unless it shows otherwise (a standard-alphabet
  // string whose length needs none may have been either).
  const bool url = chars.urlSafe, padded = padding > 0 || (!url && symbols % 4 == 0);
  out.form =
      url ? (padded ? base::Base64::URL : base::Base64::RawURL) : (padded ? base::Base64::Std : base::Base64::RawStd);
  for (const std::size_t probeSymbols : kProbeSymbols) {
    if (symbols <= probeSymbols) break;
    const std::size_t cut = chars.lineBreaks ? afterSymbols(body, probeSymbols) : probeSymbols;
    auto probe = base::base64Decode(body.substr(0, cut), url ? base::Base64::RawURL : base::Base64::RawStd);
    if (!probe) return out;
    if (!isText(*probe, true)) {
      out.holds = EncodedPayload::Holds::Binary;
      return out;
    }
  }
  auto decoded = base::base64Decode(s, out.form);
  if (!decoded) return out;
  if (!isText(*decoded)) {
    out.holds = EncodedPayload::Holds::Binary;
    return out;
  }
  out.holds = EncodedPayload::Holds::Text;
  out.text = std::move(*decoded);
  out.lineWidth = lines.width;
  out.lineBreak = lines.lineBreak;
  out.finalBreak = !finalBreak.empty();
  return out;
}

EncodedPayload readDataURL(std::string_view s) {
  if (!isDataURL(s)) return {};
  const std::size_t comma = s.find(',');
  const std::string_view head = s.substr(0, comma + 1), data = s.substr(comma + 1);
  if (head.ends_with(";base64,")) {
    EncodedPayload out = readBase64(data);
    if (out.holds == EncodedPayload::Holds::Text) out.head = head;
    return out;
  }
  // Data written as a URL is scanned as it stands (the detectors look past
  // its escapes) unless its bytes are binary.
  EncodedPayload out;
  std::size_t readTo = 0;
  const std::string probe = base::percentDecodeLenient(data, kProbeBytes, &readTo);
  bool text = isText(probe, readTo < data.size());
  if (text && readTo < data.size()) text = isText(base::percentDecodeLenient(data));
  if (!text) out.holds = EncodedPayload::Holds::Binary;
  return out;
}

std::string writeEncodedAgain(const EncodedPayload& payload, std::string_view text) {
  const std::string encoded = base::base64Encode(text, payload.form);
  std::string out = payload.head;
  if (payload.lineWidth == 0) {
    out += encoded;
  } else {
    out.reserve(out.size() + encoded.size() + (encoded.size() / payload.lineWidth + 1) * payload.lineBreak.size());
    for (std::size_t at = 0; at < encoded.size(); at += payload.lineWidth) {
      if (at > 0) out += payload.lineBreak;
      out.append(encoded, at, payload.lineWidth);
    }
  }
  if (payload.finalBreak) out += payload.lineBreak;
  return out;
}

bool isBinaryDataURL(std::string_view s) { return readDataURL(s).holds == EncodedPayload::Holds::Binary; }

}  // namespace tollvane::sanitizer
