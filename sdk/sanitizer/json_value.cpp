#include "sdk/sanitizer/json_value.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/gofmt.h"
#include "base/json.h"

namespace tollvane::sanitizer {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Length of the run at p of bytes that a JSON string holds as they are:
// ASCII other than the double quote, the backslash and control characters.
// Strings are most of a request's bytes, so 16 are tested at a time.
std::size_t plainRun(const char* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), space = _mm_set1_epi8(0x20);
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // Signed compare: bytes from 0x80 up count as below 0x20 too.
    const __m128i stop =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), _mm_cmplt_epi8(v, space));
    if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stop)))
      return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
  }
  return i;
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string describe(char c) {
  if (c == '\'') return "'\\''";
  if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
    static const char* hex = "0123456789abcdef";
    const auto u = static_cast<unsigned char>(c);
    return std::string("'\\x") + hex[u >> 4] + hex[u & 15] + "'";
  }
  return std::string("'") + c + "'";
}

// Recursive descent, one level of recursion per level of nesting, bounded.
class Decoder {
 public:
  explicit Decoder(std::string_view s, std::size_t pos) : s_(s), i_(pos) {}

  bool value(JSONValue& out, int depth) {
    skipSpace();
    if (i_ >= s_.size()) return fail("unexpected end of JSON input");
    switch (s_[i_]) {
      case '{': return object(out, depth + 1);
      case '[': return array(out, depth + 1);
      case '"': out.kind = JSONValue::Kind::String; return string(out.text);
      case 't': out.kind = JSONValue::Kind::True; return literal("true");
      case 'f': out.kind = JSONValue::Kind::False; return literal("false");
      case 'n': out.kind = JSONValue::Kind::Null; return literal("null");
      default:
        if (s_[i_] == '-' || isDigit(s_[i_])) {
          out.kind = JSONValue::Kind::Number;
          return number(out.text);
        }
        return fail("invalid character " + describe(s_[i_]) + " looking for beginning of value");
    }
  }

  std::size_t pos() const { return i_; }
  const std::string& error() const { return err_; }

 private:
  bool fail(std::string msg) {
    if (err_.empty()) err_ = std::move(msg);
    return false;
  }

  void skipSpace() {
    while (i_ < s_.size() && isSpace(s_[i_])) ++i_;
  }

  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) {
      if (s_.size() - i_ < word.size() && word.substr(0, s_.size() - i_) == s_.substr(i_))
        return fail("unexpected end of JSON input");
      return fail("invalid literal in JSON input");
    }
    i_ += word.size();
    return true;
  }

  bool number(std::string& out) {
    const std::size_t start = i_;
    if (s_[i_] == '-') ++i_;
    if (i_ >= s_.size()) return fail("unexpected end of JSON input");
    if (s_[i_] == '0') {
      ++i_;
    } else if (isDigit(s_[i_])) {
      while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
    } else {
      return fail("invalid character " + describe(s_[i_]) + " in numeric literal");
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (i_ >= s_.size()) return fail("unexpected end of JSON input");
      if (!isDigit(s_[i_]))
        return fail("invalid character " + describe(s_[i_]) + " after decimal point in numeric literal");
      while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (i_ >= s_.size()) return fail("unexpected end of JSON input");
      if (!isDigit(s_[i_])) return fail("invalid character " + describe(s_[i_]) + " in exponent of numeric literal");
      while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
    }
    out.assign(s_.substr(start, i_ - start));
    return true;
  }

  static int hexVal(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Four hex digits at i_ (after "\u"), or -1.
  int hex4() {
    if (s_.size() - i_ < 4) return -1;
    int v = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = hexVal(s_[i_ + static_cast<std::size_t>(k)]);
      if (h < 0) return -1;
      v = v * 16 + h;
    }
    i_ += 4;
    return v;
  }

  bool string(std::string& out) {
    ++i_;  // opening quote
    out.clear();
    while (true) {
      // Plain ASCII runs are copied whole.
      const std::size_t run = plainRun(s_.data() + i_, s_.size() - i_);
      out.append(s_.data() + i_, run);
      i_ += run;
      if (i_ >= s_.size()) return fail("unexpected end of JSON input");
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return fail("invalid character " + describe(s_[i_]) + " in string literal");
      if (c >= 0x80) {
        const auto r = base::decodeRune(s_, i_);
        if (r.rune == 0xFFFD && r.size == 1) {
          base::appendRune(out, 0xFFFD);
        } else {
          out.append(s_.data() + i_, r.size);
        }
        i_ += r.size;
        continue;
      }
      // Backslash escape.
      ++i_;
      if (i_ >= s_.size()) return fail("unexpected end of JSON input");
      const char e = s_[i_++];
      switch (e) {
        case '"':
        case '\\':
        case '/': out.push_back(e); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          int v = hex4();
          if (v < 0) {
            if (i_ + 4 > s_.size()) return fail("unexpected end of JSON input");
            return fail("invalid character in \\u hexadecimal character escape");
          }
          char32_t r = static_cast<char32_t>(v);
          if (r >= 0xD800 && r < 0xDC00) {
            // A high surrogate: a low one must follow, else U+FFFD.
            if (s_.substr(i_, 2) == "\\u") {
              const std::size_t save = i_;
              i_ += 2;
              const int lo = hex4();
              if (lo >= 0xDC00 && lo < 0xE000) {
                r = 0x10000 + ((r - 0xD800) << 10) + (static_cast<char32_t>(lo) - 0xDC00);
              } else {
                i_ = save;
                r = 0xFFFD;
              }
            } else {
              r = 0xFFFD;
            }
          } else if (r >= 0xDC00 && r < 0xE000) {
            r = 0xFFFD;
          }
          base::appendRune(out, r);
          break;
        }
        default: return fail("invalid character " + describe(e) + " in string escape code");
      }
    }
  }

  bool array(JSONValue& out, int depth) {
    if (depth > base::kMaxJSONDepth) return fail("exceeded max depth");
    out.kind = JSONValue::Kind::Array;
    ++i_;
    skipSpace();
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
      return true;
    }
    while (true) {
      out.items.emplace_back();
      if (!value(out.items.back(), depth)) return false;
      skipSpace();
      if (i_ >= s_.size()) return fail("unexpected end of JSON input");
      if (s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (s_[i_] == ']') {
        ++i_;
        return true;
      }
      return fail("invalid character " + describe(s_[i_]) + " after array element");
    }
  }

  bool object(JSONValue& out, int depth) {
    if (depth > base::kMaxJSONDepth) return fail("exceeded max depth");
    out.kind = JSONValue::Kind::Object;
    ++i_;
    skipSpace();
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      return true;
    }
    bool sorted = true;
    while (true) {
      skipSpace();
      if (i_ >= s_.size()) return fail("unexpected end of JSON input");
      if (s_[i_] != '"')
        return fail("invalid character " + describe(s_[i_]) + " looking for beginning of object key string");
      out.members.emplace_back();
      auto& m = out.members.back();
      if (!string(m.first)) return false;
      if (out.members.size() > 1 && !(out.members[out.members.size() - 2].first < m.first)) sorted = false;
      skipSpace();
      if (i_ >= s_.size()) return fail("unexpected end of JSON input");
      if (s_[i_] != ':') return fail("invalid character " + describe(s_[i_]) + " after object key");
      ++i_;
      if (!value(m.second, depth)) return false;
      skipSpace();
      if (i_ >= s_.size()) return fail("unexpected end of JSON input");
      if (s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (s_[i_] == '}') {
        ++i_;
        break;
      }
      return fail("invalid character " + describe(s_[i_]) + " after object key:value pair");
    }
    if (!sorted) {
      auto& ms = out.members;
      std::stable_sort(ms.begin(), ms.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      // A repeated key keeps its last value.
      std::size_t w = 0;
      for (std::size_t r = 0; r < ms.size(); ++r) {
        if (r + 1 < ms.size() && ms[r + 1].first == ms[r].first) continue;
        if (w != r) ms[w] = std::move(ms[r]);
        ++w;
      }
      ms.resize(w);
    }
    return true;
  }

  std::string_view s_;
  std::size_t i_;
  std::string err_;
};

void encodeString(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t run = plainRun(s.data() + i, s.size() - i);
    out.append(s.data() + i, run);
    i += run;
    if (i >= s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const auto r = base::decodeRune(s, i);
      if (r.rune == 0xFFFD && r.size == 1) {
        out.append("\\ufffd");
      } else if (r.rune == 0x2028 || r.rune == 0x2029) {
        out.append(r.rune == 0x2028 ? "\\u2028" : "\\u2029");
      } else {
        out.append(s.data() + i, r.size);
      }
      i += r.size;
      continue;
    }
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        out.append("\\u00");
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    ++i;
  }
  out.push_back('"');
}

bool encode(std::string& out, const JSONValue& v) {
  switch (v.kind) {
    case JSONValue::Kind::Null: out.append("null"); return true;
    case JSONValue::Kind::True: out.append("true"); return true;
    case JSONValue::Kind::False: out.append("false"); return true;
    case JSONValue::Kind::Number:
      if (!validJSONNumber(v.text)) return false;
      out.append(v.text);
      return true;
    case JSONValue::Kind::String: encodeString(out, v.text); return true;
    case JSONValue::Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : v.items) {
        if (!first) out.push_back(',');
        first = false;
        if (!encode(out, item)) return false;
      }
      out.push_back(']');
      return true;
    }
    case JSONValue::Kind::Object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, value] : v.members) {
        if (!first) out.push_back(',');
        first = false;
        encodeString(out, key);
        out.push_back(':');
        if (!encode(out, value)) return false;
      }
      out.push_back('}');
      return true;
    }
  }
  return false;
}

// The text of the first invalid number in the value, for the error.
const JSONValue* firstBadNumber(const JSONValue& v) {
  if (v.kind == JSONValue::Kind::Number) return validJSONNumber(v.text) ? nullptr : &v;
  for (const auto& item : v.items)
    if (const auto* bad = firstBadNumber(item)) return bad;
  for (const auto& m : v.members)
    if (const auto* bad = firstBadNumber(m.second)) return bad;
  return nullptr;
}

}  // namespace

JSONValue::JSONValue() = default;
JSONValue::~JSONValue() = default;
JSONValue::JSONValue(const JSONValue&) = default;
JSONValue::JSONValue(JSONValue&&) noexcept = default;
JSONValue& JSONValue::operator=(const JSONValue&) = default;
JSONValue& JSONValue::operator=(JSONValue&&) noexcept = default;

const JSONValue* JSONValue::find(std::string_view key) const {
  auto it = std::lower_bound(members.begin(), members.end(), key,
                             [](const Member& m, std::string_view k) { return m.first < k; });
  return it != members.end() && it->first == key ? &it->second : nullptr;
}

JSONValue* JSONValue::find(std::string_view key) {
  return const_cast<JSONValue*>(static_cast<const JSONValue*>(this)->find(key));
}

base::Result<DecodedJSON> decodeFirstJSON(std::string_view text, std::size_t pos) {
  Decoder d(text, pos);
  DecodedJSON out;
  if (!d.value(out.value, 0)) return base::Error::New("invalid JSON: " + d.error());
  out.end = d.pos();
  return out;
}

base::Result<std::string> encodeJSONNoHTMLEscape(const JSONValue& value) {
  std::string out;
  if (!encode(out, value)) {
    const auto* bad = firstBadNumber(value);
    return base::Error::New("json: invalid number literal " + base::quote(bad ? bad->text : ""));
  }
  return out;
}

bool validJSONNumber(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  if (i >= t.size()) return false;
  if (t[i] == '0') {
    ++i;
  } else if (isDigit(t[i])) {
    while (i < t.size() && isDigit(t[i])) ++i;
  } else {
    return false;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (i >= t.size() || !isDigit(t[i])) return false;
    while (i < t.size() && isDigit(t[i])) ++i;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (i >= t.size() || !isDigit(t[i])) return false;
    while (i < t.size() && isDigit(t[i])) ++i;
  }
  return i == t.size();
}

}  // namespace tollvane::sanitizer
