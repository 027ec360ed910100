#include "sdk/sanitizer/json_value.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/gofmt.h"
#include "base/json.h"

namespace tollvane::sanitizer {

namespace {

// Length of the run at p of bytes that a JSON string holds as they are:
// ASCII other than the double quote, the backslash and control characters.
// Strings are most of a request's bytes, so 16 are tested at a time.
std::size_t plainRun(const char* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Flipping bit 1 turns the double quote (0x22) into 0x20 and leaves every
  // byte below 0x20 below it, so one signed compare with 0x21 finds the
  // quote, the control characters and (being negative) bytes from 0x80 up.
  const __m128i flip = _mm_set1_epi8(0x02), backslash = _mm_set1_epi8('\\'), below = _mm_set1_epi8(0x21);
  const auto stops = [&](std::size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    return _mm_or_si128(_mm_cmpeq_epi8(v, backslash), _mm_cmplt_epi8(_mm_xor_si128(v, flip), below));
  };
  for (; i + 32 <= n; i += 32) {
    const auto lo = static_cast<std::uint32_t>(_mm_movemask_epi8(stops(i)));
    const auto hi = static_cast<std::uint32_t>(_mm_movemask_epi8(stops(i + 16)));
    if (const std::uint32_t mask = lo | hi << 16) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  for (; i + 16 <= n; i += 16) {
    if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stops(i))))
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

// Members sorted by key. A repeated key keeps every value, in the order
// written: the body says what it said when written again, to a reader that
// takes the first value as to one that takes the last.
void finishObject(JSONValue& obj, bool sorted) {
  if (sorted) return;
  std::stable_sort(obj.members.begin(), obj.members.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

using EscapeMark = InPlaceJSON::EscapeMark;

// What a string literal's text is like, found while it is read.
struct LiteralShape {
  bool verbatim = true;      // decoded, it is its literal's bytes
  bool shortEscapes = true;  // its only escapes are two bytes for one, and its bytes are valid UTF-8
  bool kept = true;          // it may be written again as it stands (see InPlaceJSON::Node::kept)
};

// A loop over an explicit stack of open arrays and objects, so that nesting
// costs heap, not the thread's stack: any depth up to the limit decodes on
// the smallest thread stack. What is read goes to `Build`, which makes a
// tree of values (TreeBuild) or of places in the text (InPlaceJSON::Build):
//   open(isObject) / close()      a container begins / ends
//   element()                      an array's next element follows
//   keyOut() / key(raw, shape)     where a member's key is decoded (or
//                                  nullptr), and the key read
//   stringOut() / string(raw, shape), number(raw), literal(kind)
//   kWholeText                     whether a key's or string's text is
//                                  wanted when it is its literal's bytes
template <class Build>
class Reader {
 public:
  Reader(std::string_view s, std::size_t pos, Build& build) : s_(s), i_(pos), b_(build) {}

  bool value() {
    std::vector<bool> open;  // whether each open container is an object
    while (true) {
      skipSpace();
      if (i_ >= s_.size()) return fail("unexpected end of JSON input");
      const char c = s_[i_];
      if (c == '{' || c == '[') {
        if (open.size() >= static_cast<std::size_t>(kMaxSanitizerJSONDepth)) return fail("exceeded max depth");
        const bool isObject = c == '{';
        b_.open(isObject);
        ++i_;
        skipSpace();
        if (i_ < s_.size() && s_[i_] == (isObject ? '}' : ']')) {
          ++i_;
          b_.close();
        } else {
          open.push_back(isObject);
          if (!next(isObject)) return false;
          continue;
        }
      } else if (!scalar()) {
        return false;
      }
      // A value is complete: go on in the innermost open container, closing
      // those that end here.
      for (bool more = false; !more;) {
        if (open.empty()) return true;
        skipSpace();
        if (i_ >= s_.size()) return fail("unexpected end of JSON input");
        const bool isObject = open.back();
        if (s_[i_] == ',') {
          ++i_;
          if (!next(isObject)) return false;
          more = true;
        } else if (s_[i_] == (isObject ? '}' : ']')) {
          ++i_;
          b_.close();
          open.pop_back();
        } else {
          return fail("invalid character " + describe(s_[i_]) +
                      (isObject ? " after object key:value pair" : " after array element"));
        }
      }
    }
  }

  // Decodes the string literal whose opening quote is at the reader's
  // place. Its text goes to `out` (when given) from the first place where it
  // differs from the literal's bytes (an escape, a bad byte) on, or, with
  // `whole`, at its end: a literal that is its text is copied once, in one
  // piece, or not at all. `marks`, when given with `out`, gets where each
  // escape ends in the text (see EscapeMark).
  bool string(std::string* out, LiteralShape& shape, bool whole, std::vector<EscapeMark>* marks = nullptr) {
    ++i_;  // opening quote
    const std::size_t start = i_;
    bool copying = false;
    const auto startCopying = [&] {
      if (!out || copying) return;
      copying = true;
      // A decoded string is never longer than its literal (U+FFFD for a bad
      // byte aside): one allocation instead of a growing buffer's copies.
      // A buffer already as long as the rest of the text needs no measure.
      if (out->capacity() - out->size() < s_.size() - start + 8) out->reserve(out->size() + literalLength(start) + 8);
      out->append(s_.data() + start, i_ - start);
    };
    const auto append = [&](const char* p, std::size_t n) {
      if (copying) out->append(p, n);
    };
    // The literal's bytes beyond the text's so far, and where the escape
    // being read began in each.
    std::size_t longer = 0, escapeAt = 0, escapeOut = 0;
    const auto escaped = [&] {
      if (!marks || !copying) return;
      longer += (i_ - escapeAt) - (out->size() - escapeOut);
      marks->push_back({out->size(), longer});
    };
    while (true) {
      // Plain ASCII runs are copied whole.
      const std::size_t run = plainRun(s_.data() + i_, s_.size() - i_);
      append(s_.data() + i_, run);
      i_ += run;
      if (i_ >= s_.size()) return fail("unexpected end of JSON input");
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        if (out && whole && !copying) out->append(s_.data() + start, i_ - start);
        ++i_;
        return true;
      }
      if (c < 0x20) return fail("invalid character " + describe(s_[i_]) + " in string literal");
      if (c >= 0x80) {
        const auto r = base::decodeRune(s_, i_);
        if (r.rune == 0xFFFD && r.size == 1) {
          shape = {false, false, false};
          startCopying();
          if (copying) base::appendRune(*out, 0xFFFD);
        } else {
          // Written as escapes, for readers that take them for line ends.
          if (r.rune == 0x2028 || r.rune == 0x2029) shape.kept = false;
          append(s_.data() + i_, r.size);
        }
        i_ += r.size;
        continue;
      }
      // Backslash escape.
      shape.verbatim = false;
      startCopying();
      escapeAt = i_;
      escapeOut = copying ? out->size() : 0;
      ++i_;
      if (i_ >= s_.size()) return fail("unexpected end of JSON input");
      const char e = s_[i_++];
      char decoded = 0;
      switch (e) {
        case '"':
        case '\\':
        case '/': decoded = e; break;
        case 'b': decoded = '\b'; break;
        case 'f': decoded = '\f'; break;
        case 'n': decoded = '\n'; break;
        case 'r': decoded = '\r'; break;
        case 't': decoded = '\t'; break;
        case 'u': {
          shape.shortEscapes = false;
          char32_t r = 0;
          bool paired = true;
          if (!unicodeEscape(r, paired)) return false;
          // A lone surrogate is U+FFFD here, but not to every reader.
          if (!paired) shape.kept = false;
          if (copying) base::appendRune(*out, r);
          escaped();
          continue;
        }
        default: return fail("invalid character " + describe(e) + " in string escape code");
      }
      append(&decoded, 1);
      escaped();
    }
  }

  std::size_t pos() const { return i_; }
  const std::string& error() const { return err_; }

 private:
  bool scalar() {
    switch (s_[i_]) {
      case '"': {
        LiteralShape shape;
        const std::size_t start = i_ + 1;
        if (!string(b_.stringOut(), shape, Build::kWholeText)) return false;
        b_.string(s_.substr(start, i_ - 1 - start), shape);
        return true;
      }
      case 't': return literal("true", JSONValue::Kind::True);
      case 'f': return literal("false", JSONValue::Kind::False);
      case 'n': return literal("null", JSONValue::Kind::Null);
      default:
        if (s_[i_] == '-' || isDigit(s_[i_])) return number();
        return fail("invalid character " + describe(s_[i_]) + " looking for beginning of value");
    }
  }

  // Readies the next member (its key read) or element of an open container.
  bool next(bool isObject) {
    if (isObject) return member();
    b_.element();
    return true;
  }

  // Reads a member's key and its colon; the member's value is read next.
  bool member() {
    skipSpace();
    if (i_ >= s_.size()) return fail("unexpected end of JSON input");
    if (s_[i_] != '"')
      return fail("invalid character " + describe(s_[i_]) + " looking for beginning of object key string");
    LiteralShape shape;
    const std::size_t start = i_ + 1;
    if (!string(b_.keyOut(), shape, Build::kWholeText)) return false;
    b_.key(s_.substr(start, i_ - 1 - start), shape);
    skipSpace();
    if (i_ >= s_.size()) return fail("unexpected end of JSON input");
    if (s_[i_] != ':') return fail("invalid character " + describe(s_[i_]) + " after object key");
    ++i_;
    return true;
  }

  bool fail(std::string msg) {
    if (err_.empty()) err_ = std::move(msg);
    return false;
  }

  void skipSpace() {
    while (i_ < s_.size() && isJSONSpace(s_[i_])) ++i_;
  }

  bool literal(std::string_view word, JSONValue::Kind kind) {
    if (s_.substr(i_, word.size()) != word) {
      if (s_.size() - i_ < word.size() && word.substr(0, s_.size() - i_) == s_.substr(i_))
        return fail("unexpected end of JSON input");
      return fail("invalid literal in JSON input");
    }
    i_ += word.size();
    b_.literal(kind);
    return true;
  }

  bool number() {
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
    b_.number(s_.substr(start, i_ - start));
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

  // The character of a "\u" escape whose digits are at i_; a surrogate
  // without its pair is U+FFFD (and `paired` false).
  bool unicodeEscape(char32_t& r, bool& paired) {
    const int v = hex4();
    if (v < 0) {
      if (i_ + 4 > s_.size()) return fail("unexpected end of JSON input");
      return fail("invalid character in \\u hexadecimal character escape");
    }
    r = static_cast<char32_t>(v);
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
          paired = false;
        }
      } else {
        r = 0xFFFD;
        paired = false;
      }
    } else if (r >= 0xDC00 && r < 0xE000) {
      r = 0xFFFD;
      paired = false;
    }
    return true;
  }

  // Length of the string literal's body that starts at `from` (after its
  // opening quote): up to the first quote not escaped, or to the end.
  std::size_t literalLength(std::size_t from) const {
    for (std::size_t at = from;;) {
      const void* q = std::memchr(s_.data() + at, '"', s_.size() - at);
      if (!q) return s_.size() - from;
      const auto quote = static_cast<std::size_t>(static_cast<const char*>(q) - s_.data());
      std::size_t backslashes = 0;
      while (quote - backslashes > from && s_[quote - backslashes - 1] == '\\') ++backslashes;
      if (backslashes % 2 == 0) return quote - from;
      at = quote + 1;
    }
  }

  std::string_view s_;
  std::size_t i_;
  Build& b_;
  std::string err_;
};

// Builds a JSONValue. Its slots stay valid as they are filled: a container's
// vector only grows while none of its children is open.
class TreeBuild {
 public:
  static constexpr bool kWholeText = true;
  explicit TreeBuild(JSONValue& root) : slot_(&root) {}

  void open(bool isObject) {
    slot_->kind = isObject ? JSONValue::Kind::Object : JSONValue::Kind::Array;
    open_.push_back({slot_, true});
  }
  void close() {
    if (open_.back().container->isObject()) finishObject(*open_.back().container, open_.back().sorted);
    open_.pop_back();
  }
  void element() { slot_ = &open_.back().container->items.emplace_back(); }
  std::string* keyOut() { return &open_.back().container->members.emplace_back().first; }
  void key(std::string_view, const LiteralShape&) {
    auto& members = open_.back().container->members;
    if (members.size() > 1 && members.back().first < members[members.size() - 2].first) open_.back().sorted = false;
    slot_ = &members.back().second;
  }
  std::string* stringOut() {
    slot_->kind = JSONValue::Kind::String;
    return &slot_->text;
  }
  void string(std::string_view, const LiteralShape&) {}
  void number(std::string_view raw) {
    slot_->kind = JSONValue::Kind::Number;
    slot_->text.assign(raw);
  }
  void literal(JSONValue::Kind kind) { slot_->kind = kind; }

 private:
  struct Open {
    JSONValue* container;
    bool sorted;  // an object's keys came in ascending order so far
  };
  JSONValue* slot_;  // the value to read next
  std::vector<Open> open_;
};

// The letter of the two-byte escape of each byte below 0x80 that has one.
constexpr std::array<char, 128> kShortEscape = [] {
  std::array<char, 128> t{};
  t['"'] = '"';
  t['\\'] = '\\';
  t['\b'] = 'b';
  t['\f'] = 'f';
  t['\n'] = 'n';
  t['\r'] = 'r';
  t['\t'] = 't';
  return t;
}();

// The byte each two-byte escape letter stands for: the inverse of
// kShortEscape, and "/".
constexpr std::array<char, 128> kUnescape = [] {
  std::array<char, 128> t{};
  for (std::size_t c = 0; c < kShortEscape.size(); ++c)
    if (kShortEscape[c]) t[static_cast<unsigned char>(kShortEscape[c])] = static_cast<char>(c);
  t['/'] = '/';
  return t;
}();

// The literal of a string without its quotes. It is written rune by rune, so
// a text split between runes is written as its pieces are.
void encodeText(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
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
    // The short escapes as two bytes at once; others as \u00XX.
    if (const char e = kShortEscape[c]) {
      const char pair[2] = {'\\', e};
      out.append(pair, 2);
    } else {
      const char six[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
      out.append(six, 6);
    }
    ++i;
  }
}

void encodeString(std::string& out, std::string_view s) {
  out.push_back('"');
  encodeText(out, s);
  out.push_back('"');
}

// Writes the value; on a number whose text is not a JSON number, stops and
// returns that number. Open containers are kept on an explicit stack, so
// nesting costs no thread stack.
const JSONValue* encode(std::string& out, const JSONValue& root) {
  struct Open {
    const JSONValue* container;
    std::size_t next;
  };
  std::vector<Open> open;
  const JSONValue* v = &root;
  while (true) {
    switch (v->kind) {
      case JSONValue::Kind::Null: out.append("null"); break;
      case JSONValue::Kind::True: out.append("true"); break;
      case JSONValue::Kind::False: out.append("false"); break;
      case JSONValue::Kind::Number:
        if (!validJSONNumber(v->text)) return v;
        out.append(v->text);
        break;
      case JSONValue::Kind::String: encodeString(out, v->text); break;
      case JSONValue::Kind::Array:
      case JSONValue::Kind::Object: open.push_back({v, 0}); break;
    }
    // The next value to write, closing the containers that are done.
    v = nullptr;
    while (!v && !open.empty()) {
      Open& top = open.back();
      const bool isObject = top.container->isObject();
      const std::size_t n = isObject ? top.container->members.size() : top.container->items.size();
      if (top.next == 0) out.push_back(isObject ? '{' : '[');
      if (top.next == n) {
        out.push_back(isObject ? '}' : ']');
        open.pop_back();
        continue;
      }
      if (top.next > 0) out.push_back(',');
      if (isObject) {
        const auto& m = top.container->members[top.next];
        encodeString(out, m.first);
        out.push_back(':');
        v = &m.second;
      } else {
        v = &top.container->items[top.next];
      }
      ++top.next;
    }
    if (!v) return nullptr;
  }
}

// Whether any member or element of the value holds members or elements.
bool hasNested(const JSONValue& v) {
  for (const auto& item : v.items)
    if (!item.items.empty() || !item.members.empty()) return true;
  for (const auto& m : v.members)
    if (!m.second.items.empty() || !m.second.members.empty()) return true;
  return false;
}

// Moves the members and elements of `v` that hold values of their own to
// `out`, leaving `v` two levels deep at most.
void detachNested(JSONValue& v, std::vector<JSONValue>& out) {
  for (auto& item : v.items)
    if (!item.items.empty() || !item.members.empty()) out.push_back(std::move(item));
  for (auto& m : v.members)
    if (!m.second.items.empty() || !m.second.members.empty()) out.push_back(std::move(m.second));
}

}  // namespace

// Builds an InPlaceJSON: each value a node, linked to its parent's last
// child. A key is decoded as it is read, in the same pass, and only when it
// is not its literal's bytes.
class InPlaceJSON::Build {
 public:
  static constexpr bool kWholeText = false;
  explicit Build(InPlaceJSON& doc) : doc_(doc) {}

  void open(bool isObject) { open_.push_back({add(isObject ? Kind::Object : Kind::Array)}); }
  void close() {
    if (!open_.back().sorted) sortMembers(open_.back().container);
    open_.pop_back();
  }
  void element() {}
  std::string* keyOut() {
    key_.clear();
    return &key_;
  }
  void key(std::string_view raw, const LiteralShape& shape) {
    const std::string_view decoded = shape.verbatim ? raw : std::string_view(doc_.decodedKeys_.emplace_back(key_));
    Open& top = open_.back();
    if (top.last != kNone && decoded < doc_.nodes_[top.last].key) top.sorted = false;
    keyDecoded_ = decoded;
    keyRaw_ = raw;
    keyKept_ = shape.kept;
  }
  // Strings are checked, not decoded: text() decodes one when it is asked
  // for.
  std::string* stringOut() { return nullptr; }
  void string(std::string_view raw, const LiteralShape& shape) {
    Node& n = doc_.nodes_[add(Kind::String)];
    n.raw = raw;
    n.verbatim = shape.verbatim;
    n.shortEscapes = shape.shortEscapes;
    n.kept = shape.kept;
  }
  void number(std::string_view raw) { doc_.nodes_[add(Kind::Number)].raw = raw; }
  void literal(Kind kind) { add(kind); }

 private:
  struct Open {
    Index container;
    Index last = kNone;  // its last child so far
    bool sorted = true;  // an object's keys came in ascending order so far
  };

  Index add(Kind kind) {
    const auto i = static_cast<Index>(doc_.nodes_.size());
    doc_.nodes_.emplace_back().kind = kind;
    if (open_.empty()) return i;
    Open& top = open_.back();
    (top.last == kNone ? doc_.nodes_[top.container].firstChild : doc_.nodes_[top.last].next) = i;
    top.last = i;
    if (doc_.nodes_[top.container].kind == Kind::Object) {
      Node& n = doc_.nodes_[i];
      n.key = keyDecoded_;
      n.keyRaw = keyRaw_;
      n.keyKept = keyKept_;
    }
    return i;
  }

  // Links an object's members in ascending key order; a repeated key keeps
  // its values in the order written, as JSONValue does.
  void sortMembers(Index object) {
    std::vector<Index> members;
    for (Index c = doc_.nodes_[object].firstChild; c != kNone; c = doc_.nodes_[c].next) members.push_back(c);
    std::stable_sort(members.begin(), members.end(),
                     [&](Index a, Index b) { return doc_.nodes_[a].key < doc_.nodes_[b].key; });
    doc_.nodes_[object].firstChild = members.front();
    for (std::size_t k = 0; k < members.size(); ++k)
      doc_.nodes_[members[k]].next = k + 1 < members.size() ? members[k + 1] : kNone;
  }

  InPlaceJSON& doc_;
  std::vector<Open> open_;
  std::string key_;                       // the key being read, decoded when not its literal's bytes
  std::string_view keyDecoded_, keyRaw_;  // the last key read
  bool keyKept_ = false;
};

JSONValue::JSONValue() = default;
JSONValue::JSONValue(JSONValue&&) noexcept = default;
JSONValue& JSONValue::operator=(JSONValue&&) noexcept = default;

// Destroyed, and copied, level by level: the default ones would recurse
// once per level of nesting.
JSONValue::~JSONValue() {
  if (!hasNested(*this)) return;
  std::vector<JSONValue> pending;
  detachNested(*this, pending);
  while (!pending.empty()) {
    JSONValue v = std::move(pending.back());
    pending.pop_back();
    detachNested(v, pending);
  }
}

JSONValue::JSONValue(const JSONValue& other) {
  std::vector<std::pair<JSONValue*, const JSONValue*>> todo{{this, &other}};
  while (!todo.empty()) {
    auto [to, from] = todo.back();
    todo.pop_back();
    to->kind = from->kind;
    to->text = from->text;
    to->items.resize(from->items.size());
    for (std::size_t i = 0; i < from->items.size(); ++i) todo.emplace_back(&to->items[i], &from->items[i]);
    to->members.resize(from->members.size());
    for (std::size_t i = 0; i < from->members.size(); ++i) {
      to->members[i].first = from->members[i].first;
      todo.emplace_back(&to->members[i].second, &from->members[i].second);
    }
  }
}

JSONValue& JSONValue::operator=(const JSONValue& other) {
  if (this != &other) *this = JSONValue(other);
  return *this;
}

const JSONValue* JSONValue::find(std::string_view key) const {
  // The last of a repeated key, as the relay's decoder keeps it.
  auto it = std::upper_bound(members.begin(), members.end(), key,
                             [](std::string_view k, const Member& m) { return k < m.first; });
  return it != members.begin() && std::prev(it)->first == key ? &std::prev(it)->second : nullptr;
}

JSONValue* JSONValue::find(std::string_view key) {
  return const_cast<JSONValue*>(static_cast<const JSONValue*>(this)->find(key));
}

base::Result<DecodedJSON> decodeFirstJSON(std::string_view text, std::size_t pos) {
  DecodedJSON out;
  TreeBuild build(out.value);
  Reader reader(text, pos, build);
  if (!reader.value()) return base::Error::New("invalid JSON: " + reader.error());
  out.end = reader.pos();
  return out;
}

base::Result<InPlaceJSON> InPlaceJSON::read(std::string_view text, std::size_t pos) {
  InPlaceJSON doc;
  doc.source_ = text;
  Build build(doc);
  Reader reader(text, pos, build);
  if (!reader.value()) return base::Error::New("invalid JSON: " + reader.error());
  doc.end_ = reader.pos();
  return doc;
}

// Decodes one string literal again, with the reader that checked it.
struct NoBuild {};

std::string_view InPlaceJSON::text(Index i) const {
  const Node& n = nodes_[i];
  if (n.verbatim) return n.raw;
  if (decodedOf_ == i) return decoded_;
  decodedOf_ = i;
  if (n.shortEscapes) {
    // Its only escapes are the two-byte ones for one byte (no "\u", no
    // bad byte): the text is the bytes between them, copied whole.
    decoded_.resize(n.raw.size());
    escapes_.clear();
    char* out = decoded_.data();
    const char* at = n.raw.data();
    const char* const end = at + n.raw.size();
    while (at < end) {
      // The bytes before the next backslash, copied as they are found: 16
      // at a time, with no call per piece, as escapes come every line.
      std::size_t plain = 0;
#if defined(__SSE2__)
      if (end - at >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
        if (!mask) {
          at += 16;
          out += 16;
          continue;
        }
        plain = static_cast<std::size_t>(__builtin_ctz(mask));
      } else
#endif
      {
        for (; at + plain < end && at[plain] != '\\'; ++plain) out[plain] = at[plain];
      }
      at += plain;
      out += plain;
      if (at == end) break;
      *out++ = kUnescape[static_cast<unsigned char>(at[1])];
      at += 2;
      const auto decodedSize = static_cast<std::size_t>(out - decoded_.data());
      escapes_.push_back({decodedSize, static_cast<std::size_t>(at - n.raw.data()) - decodedSize});
    }
    decoded_.resize(static_cast<std::size_t>(out - decoded_.data()));
    return decoded_;
  }
  decoded_.clear();
  decoded_.reserve(n.raw.size() + 8);
  escapes_.clear();
  // The literal with its quotes, as the reader reads one; it was read
  // whole once, so it decodes again.
  NoBuild none;
  Reader reader(std::string_view(n.raw.data() - 1, n.raw.size() + 2), 0, none);
  LiteralShape shape;
  (void)reader.string(&decoded_, shape, true, &escapes_);  // read without fault before
  return decoded_;
}

void InPlaceJSON::addSpan(Index i, Span span) {
  if (span.size == 0) return;
  // Bytes that follow the node's last span where they lie join it.
  if (spans_.size() > nodes_[i].spans) {
    Span& last = spans_.back();
    if (last.written == span.written && last.at + last.size == span.at) {
      last.size += span.size;
      return;
    }
  }
  spans_.push_back(span);
}

void InPlaceJSON::replace(Index i, std::string_view text) {
  TextParts whole(1);
  whole[0].text = text;
  replace(i, whole);
}

void InPlaceJSON::replace(Index i, const TextParts& parts) {
  Node& n = nodes_[i];
  const std::string_view text = this->text(i);
  // In a literal kept as it stands, each rune of the text is one piece of
  // the literal (itself, or one escape), so a range between runes is written
  // by its bytes in the literal, escapes as they were: the text's offset
  // `at` lies there as much further on as the escapes before it are longer
  // than what they stand for. Decoding it told where they are. A verbatim
  // literal has none, and was not decoded.
  const std::span<const EscapeMark> marks = n.verbatim ? std::span<const EscapeMark>() : std::span(escapes_);
  const auto inLiteral = [&](std::size_t at) {
    const auto after =
        std::upper_bound(marks.begin(), marks.end(), at, [](std::size_t a, const EscapeMark& m) { return a < m.end; });
    return at + (after == marks.begin() ? 0 : std::prev(after)->longer);
  };
  const auto runeStart = [&](std::size_t at) {
    return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
  };
  const auto written = [&](std::size_t from, std::size_t to) {
    if (from == to) return;
    const std::size_t at = written_.size();
    encodeText(written_, text.substr(from, to - from));
    addSpan(i, {at, written_.size() - at, true});
  };
  n.spans = static_cast<Index>(spans_.size());
  for (const TextPart& part : parts) {
    if (!part.text.empty()) {
      const std::size_t at = written_.size();
      encodeText(written_, part.text);
      addSpan(i, {at, written_.size() - at, true});
      continue;
    }
    // A part that begins or ends inside a rune (a pattern may match part of
    // one) keeps the whole runes between as they stand; the pieces of runes
    // at its edges are written as their bytes encode, rune by rune, as they
    // would be had the part been written whole.
    if (!n.kept) {
      written(part.start, part.end);
      continue;
    }
    std::size_t from = part.start, to = part.end;
    while (from < to && !runeStart(from)) ++from;
    while (to > from && !runeStart(to)) --to;
    written(part.start, from);
    const std::size_t literalFrom = inLiteral(from);
    addSpan(
        i, {static_cast<std::size_t>(n.raw.data() - source_.data()) + literalFrom, inLiteral(to) - literalFrom, false});
    written(to, part.end);
  }
  n.spanCount = static_cast<Index>(spans_.size()) - n.spans;
  n.replaced = true;
}

std::string InPlaceJSON::encode(std::size_t sizeHint) const {
  std::string out;
  out.reserve(sizeHint);
  // A literal kept as it stands is copied as it is.
  const auto quoted = [&](std::string_view literal) {
    out.push_back('"');
    out.append(literal);
    out.push_back('"');
  };
  struct Open {
    Index container;
    Index next;  // the child to write next
  };
  std::vector<Open> open;
  Index v = 0;
  while (true) {
    const Node& n = nodes_[v];
    switch (n.kind) {
      case Kind::Null: out.append("null"); break;
      case Kind::True: out.append("true"); break;
      case Kind::False: out.append("false"); break;
      case Kind::Number: out.append(n.raw); break;
      case Kind::String:
        if (n.replaced) {
          out.push_back('"');
          for (Index k = n.spans; k < n.spans + n.spanCount; ++k) {
            const Span& span = spans_[k];
            out.append((span.written ? std::string_view(written_) : source_).substr(span.at, span.size));
          }
          out.push_back('"');
        } else if (n.kept) {
          quoted(n.raw);
        } else {
          encodeString(out, text(v));
        }
        break;
      case Kind::Array:
      case Kind::Object:
        out.push_back(n.kind == Kind::Object ? '{' : '[');
        open.push_back({v, n.firstChild});
        break;
    }
    // The next value to write, closing the containers that are done.
    bool more = false;
    while (!more && !open.empty()) {
      Open& top = open.back();
      const Node& c = nodes_[top.container];
      if (top.next == kNone) {
        out.push_back(c.kind == Kind::Object ? '}' : ']');
        open.pop_back();
        continue;
      }
      if (top.next != c.firstChild) out.push_back(',');
      v = top.next;
      top.next = nodes_[v].next;
      if (c.kind == Kind::Object) {
        if (nodes_[v].keyKept) {
          quoted(nodes_[v].keyRaw);
        } else {
          encodeString(out, nodes_[v].key);
        }
        out.push_back(':');
      }
      more = true;
    }
    if (!more) return out;
  }
}

base::Result<std::string> encodeJSONNoHTMLEscape(const JSONValue& value, std::size_t sizeHint) {
  std::string out;
  out.reserve(sizeHint);
  if (const JSONValue* bad = encode(out, value))
    return base::Error::New("json: invalid number literal " + base::quote(bad->text));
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
