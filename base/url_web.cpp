/*
 * Turns text into a WebURL whose parts are already in canonical form, so that href() only has to
 * join them. parseWebURL cuts the input from left to right into scheme, authority, path, query and
 * fragment. The host goes through parseHost, which picks IPv6, IPv4 or domain and writes the host
 * text back from the parsed value. The other parts go through encode with the set for their place,
 * and parsePath resolves dot segments on the way. The first failing step ends the parse with an
 * Error, and no partly filled URL is returned. parseFormURLEncoded stands apart and shares no
 * state with the rest.
 */
#include "base/url_web.h"

#include <idn2.h>

#include <algorithm>
#include <cstdint>

#include "base/gofmt.h"
#include "base/strings.h"
#include "base/url.h"

namespace tollvane::base {

namespace {

Error fail(std::string_view why) { return Error::New("invalid URL: " + std::string(why)); }

// Invalid UTF-8 becomes U+FFFD, as a text handed to a browser would read.
std::string sanitizeUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto r = decodeRune(s, i);
    appendRune(out, r.rune);
    i += r.size;
  }
  return out;
}

// Names the place a text is going to, since each place escapes different characters. "%" is in
// none of the sets, so escapes already present pass through unchanged: "%41" stays "%41" and does
// not become "%2541".
enum class EncodeSet { Fragment, SpecialQuery, Path, Userinfo };

bool inSet(unsigned char c, EncodeSet set) {
  // Control bytes, DEL and every byte of a non-ASCII character are escaped whatever the set, so
  // the encoded parts are plain ASCII.
  if (c < 0x20 || c > 0x7E) return true;
  auto any = [&](std::string_view chars) { return chars.find(static_cast<char>(c)) != std::string_view::npos; };
  switch (set) {
    case EncodeSet::Fragment: return any(" \"<>`");
    case EncodeSet::SpecialQuery: return any(" \"#<>'");
    case EncodeSet::Path: return any(" \"#<>?`{}");
    case EncodeSet::Userinfo: return any(" \"#<>?`{}/:;=@[\\]^|");
  }
  return false;
}

// Works byte by byte, so a multi-byte UTF-8 character gives one escape per byte: "é" is C3 A9 and
// becomes "%C3%A9".
std::string encode(std::string_view s, EncodeSet set) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (inSet(c, set)) {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// Returns -1 for a character that is no hex digit. Callers reading a smaller radix must also
// compare the result with that radix.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An IPv4 part: decimal, "0x" hex or "0" octal; nothing past 2^33 matters.
std::optional<std::uint64_t> parseIPv4Number(std::string_view in) {
  // An empty part is no number, yet a bare "0x" is: its prefix is removed, no digits follow and
  // the value is 0.
  if (in.empty()) return std::nullopt;
  int radix = 10;
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    in.remove_prefix(2);
    radix = 16;
  } else if (in.size() >= 2 && in[0] == '0') {
    in.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t v = 0;
  for (char c : in) {
    int d = hexValue(c);
    if (d < 0 || d >= radix) return std::nullopt;
    // The cap keeps a long run of digits from overflowing, while the loop still checks each
    // remaining digit. It lies above 2^32, the largest limit parseIPv4 compares with, so a capped
    // value is still refused there.
    v = std::min<std::uint64_t>(v * radix + d, std::uint64_t{1} << 33);
  }
  return v;
}

// Decides whether a host must be read as IPv4. Only the last label counts, after one trailing dot
// is dropped, so "1.2.example" stays a domain while "example.1" is sent to parseIPv4 and fails.
bool endsInANumber(std::string_view host) {
  auto parts = split(host, ".");
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  auto last = parts.back();
  // All-digit labels count even when they are not valid numbers: "09" is bad octal, but must lead
  // to an IPv4 error and not pass as a domain.
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
  return parseIPv4Number(last).has_value();
}

// The last part fills all the bytes that the earlier parts leave over. "127.1" has two parts, so
// the last may be up to 2^24 - 1, and the result is (127 << 24) + 1, or 127.0.0.1.
Result<unsigned> parseIPv4(std::string_view host) {
  auto parts = split(host, ".");
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail("IPv4 address with too many parts");
  std::vector<std::uint64_t> numbers;
  for (auto p : parts) {
    auto n = parseIPv4Number(p);
    if (!n) return fail("IPv4 address with a bad part");
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return fail("IPv4 address part out of range");
  // The check for more than four parts must come first: it keeps 5 - size at 1 or more, so the
  // shift is between 8 and 32 bits.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return fail("IPv4 address out of range");
  std::uint64_t v = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) v += numbers[i] << (8 * (3 - i));
  return static_cast<unsigned>(v);
}

// Fills `address` with the eight 16-bit pieces of the text between the brackets. The array is
// cleared first, which supplies the zeros that "::" stands for; after an error its content is
// unspecified.
Result<bool> parseIPv6(std::string_view in, unsigned short (&address)[8]) {
  std::fill(std::begin(address), std::end(address), 0);
  std::size_t p = 0, pieceIndex = 0;
  // The piece index just after "::", set once at most; a second "::" is an error because the
  // lengths of the two gaps could not be told apart.
  std::optional<std::size_t> compress;
  auto at = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };
  auto bad = [] { return fail("bad IPv6 address"); };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return bad();
    p += 2;
    compress = ++pieceIndex;
  }
  while (at(p) != -1) {
    if (pieceIndex == 8) return bad();
    if (at(p) == ':') {
      if (compress) return bad();
      ++p;
      compress = ++pieceIndex;
      continue;
    }
    unsigned value = 0, length = 0;
    while (length < 4 && at(p) != -1 && hexValue(static_cast<char>(at(p))) >= 0) {
      value = value * 16 + hexValue(static_cast<char>(at(p)));
      ++p, ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return bad();
      // The digits just read as hex were the first decimal part of an embedded IPv4 address, so
      // step back and read them again. That address needs two pieces, hence the limit of 6 on the
      // index.
      p -= length;
      if (pieceIndex > 6) return bad();
      int numbersSeen = 0;
      while (at(p) != -1) {
        int piece = -1;
        if (numbersSeen > 0) {
          if (at(p) == '.' && numbersSeen < 4) ++p;
          else return bad();
        }
        if (at(p) < '0' || at(p) > '9') return bad();
        while (at(p) >= '0' && at(p) <= '9') {
          int number = at(p) - '0';
          // A piece that is already 0 takes no further digit, so leading zeros such as "01" are
          // refused.
          if (piece == -1) piece = number;
          else if (piece == 0) return bad();
          else piece = piece * 10 + number;
          if (piece > 255) return bad();
          ++p;
        }
        // Two decimal parts share one piece: "1.2" gives 1 * 0x100 + 2 = 0x0102. The index
        // therefore moves on only after the second and fourth part.
        address[pieceIndex] = static_cast<unsigned short>(address[pieceIndex] * 0x100 + piece);
        ++numbersSeen;
        if (numbersSeen == 2 || numbersSeen == 4) ++pieceIndex;
      }
      if (numbersSeen != 4) return bad();
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single colon at the end, as in "1:", is refused; in "1::" the second colon is still
      // there and the next round takes it.
      if (at(p) == -1) return bad();
    } else if (at(p) != -1) {
      return bad();
    }
    address[pieceIndex++] = static_cast<unsigned short>(value);
  }
  if (compress) {
    // Moves the pieces read after "::" to the end of the array, last one first. For "::1" the 1
    // sits at index 1 with compress 1, so one swap puts it at index 7 and leaves zeros before it.
    std::size_t swaps = pieceIndex - *compress;
    pieceIndex = 7;
    while (pieceIndex != 0 && swaps > 0) {
      std::swap(address[pieceIndex], address[*compress + swaps - 1]);
      --pieceIndex, --swaps;
    }
  } else if (pieceIndex != 8) {
    return bad();
  }
  return true;
}

std::string serializeIPv6(const unsigned short (&a)[8]) {
  // Finds the longest run of zero pieces. Starting at length 1 means a lone zero is written as
  // "0", and the strict comparison below keeps the first of two equally long runs.
  int best = -1, bestLen = 1;
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > bestLen) best = i, bestLen = j - i;
    i = j;
  }
  static const char* hex = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (best == i) {
      // A piece before the run has already written its own colon, so one more completes the "::";
      // only a run at the start needs both.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string piece;
    unsigned v = a[i];
    do {
      piece.insert(piece.begin(), hex[v & 15]);
      v >>= 4;
    } while (v);
    out += piece;
    if (i != 7) out += ':';
  }
  return out + "]";
}

// Applied to the finished ASCII name. "%" is included, so a percent sign left over after decoding
// makes the host fail.
bool forbiddenDomainCodePoint(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return true;
  return std::string_view("#/:<>?@[\\]^|%").find(static_cast<char>(c)) != std::string_view::npos;
}

// The domain's ASCII form: ASCII names without a "xn--" label are only
// lower-cased; anything else goes through IDNA (UTS #46, non-transitional).
Result<std::string> domainToASCII(const std::string& domain) {
  // Labels starting with "xn--" are sent through the IDNA call even in an ASCII name, so that
  // their encoded content is checked as well.
  bool ascii = std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string lower = toLowerASCII(domain);
  bool punycode = false;
  for (auto label : split(lower, "."))
    if (label.substr(0, 4) == "xn--") punycode = true;
  if (ascii && !punycode) return lower;
  char* out = nullptr;
  int rc = idn2_to_ascii_8z(domain.c_str(), &out, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  if (rc != IDN2_OK) return fail(std::string("host name: ") + idn2_strerror(rc));
  // The library allocated this buffer, so it is copied and then released with the library's own
  // idn2_free.
  std::string result(out);
  idn2_free(out);
  if (result.empty()) return fail("empty host");
  return result;
}

// Sets host, hostKind and the matching address field of `url`; an empty Error means success. The
// caller has already removed user info and port.
Error parseHost(std::string_view input, WebURL& url) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']') return fail("unclosed IPv6 address");
    auto r = parseIPv6(input.substr(1, input.size() - 2), url.ipv6);
    if (!r) return r.error();
    url.hostKind = WebURL::HostKind::IPv6;
    url.host = serializeIPv6(url.ipv6);
    return {};
  }
  // Decoding comes before every check, so an escaped delimiter is judged as the character it
  // stands for: "a%2Fb" becomes "a/b" and is refused. UTF-8 is repaired again because escapes such
  // as "%FF" can bring in new invalid bytes.
  std::string domain = sanitizeUTF8(percentDecodeLenient(input));
  auto ascii = domainToASCII(domain);
  if (!ascii) return ascii.error();
  for (char c : *ascii)
    if (forbiddenDomainCodePoint(static_cast<unsigned char>(c))) return fail("forbidden character in host");
  // Tested on the ASCII form, after IDNA mapping, so digits written as full-width characters are
  // also recognised as an IPv4 address.
  if (endsInANumber(*ascii)) {
    auto v4 = parseIPv4(*ascii);
    if (!v4) return v4.error();
    url.hostKind = WebURL::HostKind::IPv4;
    url.ipv4 = *v4;
    url.host = std::to_string(*v4 >> 24) + "." + std::to_string((*v4 >> 16) & 255) + "." +
               std::to_string((*v4 >> 8) & 255) + "." + std::to_string(*v4 & 255);
    return {};
  }
  url.hostKind = WebURL::HostKind::Domain;
  url.host = std::move(*ascii);
  return {};
}

// Lower-cases only `a`, so `b` must be given in lower case.
bool equalsFold(std::string_view a, std::string_view b) { return toLowerASCII(a) == b; }
bool isSingleDot(std::string_view s) { return s == "." || equalsFold(s, "%2e"); }
bool isDoubleDot(std::string_view s) {
  return s == ".." || equalsFold(s, ".%2e") || equalsFold(s, "%2e.") || equalsFold(s, "%2e%2e");
}

// The path text after the host, starting with "/" or "\" (or empty).
std::vector<std::string> parsePath(std::string_view text) {
  std::vector<std::string> path;
  if (!text.empty() && (text.front() == '/' || text.front() == '\\')) text.remove_prefix(1);
  for (;;) {
    auto end = text.find_first_of("/\\");
    bool last = end == std::string_view::npos;
    // Encoding leaves "%" alone, so "%2e" is still there for the dot checks below, which treat it
    // as ".".
    std::string buffer = encode(text.substr(0, last ? text.size() : end), EncodeSet::Path);
    if (isDoubleDot(buffer)) {
      // At the root there is nothing to remove, so extra ".." segments are ignored: "/a/../../b"
      // gives just "b".
      if (!path.empty()) path.pop_back();
      // A final dot segment leaves an empty segment to keep the trailing slash: "/a/b/.." becomes
      // "a" and "", written back as "/a/".
      if (last) path.emplace_back();
    } else if (isSingleDot(buffer)) {
      if (last) path.emplace_back();
    } else {
      path.push_back(std::move(buffer));
    }
    if (last) break;
    text.remove_prefix(end + 1);
  }
  return path;
}

}  // namespace

std::string WebURL::pathname() const {
  if (path.empty()) return "/";
  std::string out;
  for (const auto& s : path) out += "/" + s;
  return out;
}

// "?" and "#" in the text are escaped to "%3F" and "%23", so they stay in the path and cannot
// start a query or fragment.
void WebURL::setPathname(std::string_view text) { path = parsePath(text); }

std::string WebURL::href() const {
  std::string out = scheme + "://";
  if (!username.empty() || !password.empty()) {
    out += username;
    if (!password.empty()) out += ":" + password;
    out += "@";
  }
  out += host;
  if (port) out += ":" + std::to_string(*port);
  out += pathname();
  // Tests presence, not content, so a URL that ended in a bare "?" keeps it; the same holds for
  // "#".
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

Result<WebURL> parseWebURL(std::string_view raw) {
  std::string text = sanitizeUTF8(raw);
  // Blanks and C0 controls around the URL go; tabs and line breaks go everywhere.
  std::size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 0x20) --e;
  // Owns the cleaned text that the views below point into, so it must stay unchanged while they
  // are in use.
  std::string in;
  for (std::size_t i = b; i < e; ++i)
    if (text[i] != '\t' && text[i] != '\n' && text[i] != '\r') in.push_back(text[i]);

  WebURL url;
  std::size_t p = 0;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (in.empty() || !alpha(in[0])) return fail("missing scheme");
  while (p < in.size() &&
         (alpha(in[p]) || (in[p] >= '0' && in[p] <= '9') || in[p] == '+' || in[p] == '-' || in[p] == '.'))
    ++p;
  if (p >= in.size() || in[p] != ':') return fail("missing scheme");
  url.scheme = toLowerASCII(std::string_view(in).substr(0, p));
  if (url.scheme != "http" && url.scheme != "https") return fail("scheme is not http or https");
  ++p;
  while (p < in.size() && (in[p] == '/' || in[p] == '\\')) ++p;

  std::string_view rest = std::string_view(in).substr(p);
  auto authEnd = rest.find_first_of("/\\?#");
  std::string_view authority = rest.substr(0, authEnd);
  rest = authEnd == std::string_view::npos ? std::string_view{} : rest.substr(authEnd);

  auto at = authority.rfind('@');
  std::string_view hostPort = authority;
  if (at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    hostPort = authority.substr(at + 1);
    if (hostPort.empty()) return fail("missing host");
    auto colon = userinfo.find(':');
    url.username = encode(userinfo.substr(0, colon), EncodeSet::Userinfo);
    if (colon != std::string_view::npos) url.password = encode(userinfo.substr(colon + 1), EncodeSet::Userinfo);
  }

  // Looks for the colon before the port, passing over those inside brackets: "[::1]:80" splits at
  // index 5.
  bool inside = false;
  std::size_t split = std::string_view::npos;
  for (std::size_t i = 0; i < hostPort.size(); ++i) {
    if (hostPort[i] == '[') inside = true;
    if (hostPort[i] == ']') inside = false;
    if (hostPort[i] == ':' && !inside) {
      split = i;
      break;
    }
  }
  std::string_view hostText = hostPort.substr(0, split);
  if (hostText.empty()) return fail("missing host");
  if (auto err = parseHost(hostText, url)) return err;
  if (split != std::string_view::npos) {
    std::string_view portText = hostPort.substr(split + 1);
    if (!portText.empty()) {
      long v = 0;
      for (char c : portText) {
        if (c < '0' || c > '9') return fail("bad port");
        // Capped so that long digit runs cannot overflow; 100000 is still above 65535 and fails
        // the range check.
        v = std::min(v * 10 + (c - '0'), 100000L);
      }
      if (v > 65535) return fail("port out of range");
      int def = url.scheme == "https" ? 443 : 80;
      if (v != def) url.port = static_cast<int>(v);
    }
  }

  // The fragment must be cut off before looking for "?", because a "?" after "#" belongs to the
  // fragment: "/p#a?b" has no query.
  auto hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.fragment = encode(rest.substr(hash + 1), EncodeSet::Fragment);
    rest = rest.substr(0, hash);
  }
  auto question = rest.find('?');
  if (question != std::string_view::npos) {
    url.query = encode(rest.substr(question + 1), EncodeSet::SpecialQuery);
    rest = rest.substr(0, question);
  }
  url.path = parsePath(rest);
  return url;
}

std::vector<std::pair<std::string, std::string>> parseFormURLEncoded(std::string_view input) {
  std::vector<std::pair<std::string, std::string>> pairs;
  const auto decode = [](std::string_view part) {
    std::string plus(part);
    // Must run before the escapes are decoded, so that "%2B" survives as a real plus: "a%2Bb+c"
    // gives "a+b c".
    std::replace(plus.begin(), plus.end(), '+', ' ');
    return percentDecodeLenient(plus);
  };
  for (std::string_view piece : split(input, "&")) {
    if (piece.empty()) continue;
    const auto eq = piece.find('=');
    const std::string_view name = piece.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    pairs.emplace_back(decode(name), decode(value));
  }
  return pairs;
}

}  // namespace tollvane::base
