// Reading JSON texts into ordered values.
//
// The values are built by our own SAX handler rather than nlohmann's DOM
// parser: its ordered object finds each new key by a linear search, so an
// object of n keys took n²/2 string comparisons to read (80,000 keys kept a
// command busy for most of a minute). Here a quick first pass counts the
// members of every object and the elements of every array, so that each is
// allocated once at its full size and its members are built in place; once
// an object grows past a few keys, repeated keys are found through a hash
// index. (An object's members hold their key as const, so a vector of them
// that grows copies every member, values and all, rather than move it.)
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/gofmt.h"
#include "base/json.h"
#include "base/json_repeats.h"

namespace tollvane::base {

namespace {

using Members = ojson::object_t::Container;

// "[json.exception.parse_error.101] parse error at line 1, column 3: ..." →
// "line 1, column 3: ...".
std::string cleanParseError(std::string what) {
  if (what.rfind("[json.exception.", 0) == 0) {
    std::size_t close = what.find("] ");
    if (close != std::string::npos) what.erase(0, close + 2);
  }
  if (what.rfind("parse error at ", 0) == 0) what.erase(0, 15);
  return what;
}

int keyHashSeedFallback;

// SipHash-1-3 of a key under this process's random secret. The texts come
// from other programs and from the network: with a hash they could predict,
// they could send thousands of keys that all fall in one place and make
// reading an object take quadratic time again.
class KeyHash {
 public:
  KeyHash() {
    try {
      std::random_device random;
      for (auto& half : secret_) half = (std::uint64_t{random()} << 32) | random();
    } catch (const std::exception&) {
      // No random source at all: the addresses the system chose for this
      // process still differ from one run to the next.
      secret_[0] = reinterpret_cast<std::uintptr_t>(this);
      secret_[1] = reinterpret_cast<std::uintptr_t>(&keyHashSeedFallback);
    }
  }

  std::uint64_t operator()(std::string_view key) const {
    std::uint64_t v0 = secret_[0] ^ 0x736f6d6570736575ULL, v1 = secret_[1] ^ 0x646f72616e646f6dULL,
                  v2 = secret_[0] ^ 0x6c7967656e657261ULL, v3 = secret_[1] ^ 0x7465646279746573ULL;
    auto round = [&] {
      v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
      v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
      v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
      v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
    };
    const std::size_t whole = key.size() & ~std::size_t{7};
    for (std::size_t i = 0; i < whole; i += 8) {
      const std::uint64_t m = load(key.data() + i, 8);
      v3 ^= m, round(), v0 ^= m;
    }
    const std::uint64_t last = (std::uint64_t{key.size()} << 56) | load(key.data() + whole, key.size() - whole);
    v3 ^= last, round(), v0 ^= last;
    v2 ^= 0xff;
    round(), round(), round();
    return v0 ^ v1 ^ v2 ^ v3;
  }

 private:
  static std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
  // Up to eight bytes, little-endian.
  static std::uint64_t load(const char* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    return v;
  }

  std::uint64_t secret_[2];
};

const KeyHash& keyHash() {
  static const KeyHash hash;
  return hash;
}

// The positions of an object's members by key: an open-addressing table of
// positions in the object's vector, each with the low half of its key's hash
// (which picks the slot, and spares most key comparisons). It keeps
// positions, never pointers: a vector that ever has to grow moves its keys.
class KeyIndex {
 public:
  bool empty() const { return slots_.empty(); }

  // Room for this many keys without growing.
  void reserve(std::size_t keys) {
    std::size_t size = 64;
    while (3 * size < 4 * keys) size *= 2;
    if (size > slots_.size()) rebuild(size);
  }

  // The position of the member with this key, or npos.
  std::size_t find(const Members& members, std::string_view key, std::uint32_t hash) const {
    if (slots_.empty()) return std::string::npos;
    for (std::size_t i = hash & mask();; i = (i + 1) & mask()) {
      const Slot& s = slots_[i];
      if (s.position == kFree) return std::string::npos;
      if (s.hash == hash && members[s.position].first == key) return s.position;
    }
  }

  void add(std::size_t position, std::uint32_t hash) {
    if (4 * (used_ + 1) > 3 * slots_.size()) rebuild(slots_.empty() ? 64 : 2 * slots_.size());
    place(Slot{static_cast<std::uint32_t>(position), hash});
    ++used_;
  }

 private:
  struct Slot {
    std::uint32_t position;
    std::uint32_t hash;
  };
  static constexpr std::uint32_t kFree = 0xFFFFFFFF;

  std::size_t mask() const { return slots_.size() - 1; }

  void place(Slot slot) {
    std::size_t i = slot.hash & mask();
    while (slots_[i].position != kFree) i = (i + 1) & mask();
    slots_[i] = slot;
  }

  void rebuild(std::size_t size) {
    std::vector<Slot> old(size, Slot{kFree, 0});
    old.swap(slots_);
    for (const Slot& s : old) {
      if (s.position != kFree) place(s);
    }
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

// For each container in the order the text opens them, how many members or
// elements it holds, from one quick pass over the text. Only a comma after a
// value counts, so no count asks for more room than the text could fill. A
// text the parser refuses may give wrong counts: they only size allocations.
class ItemCounts {
 public:
  explicit ItemCounts(std::string_view text) {
    std::vector<std::size_t> open;  // the containers still open, innermost last
    char prev = 0;                  // the last character outside strings and white space
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '\r': continue;
        case '"': i = closingQuote(text, i + 1); break;
        case '{':
        case '[':
          if (open.size() >= static_cast<std::size_t>(kMaxJSONDepth)) return;  // refused anyway
          open.push_back(counts_.size());
          counts_.push_back(0);
          break;
        case ',':
          if (!open.empty() && prev != ',' && prev != '{' && prev != '[' && prev != ':') ++counts_[open.back()];
          break;
        case '}':
        case ']':
          if (open.empty()) return;
          if (prev != '{' && prev != '[' && prev != ',') ++counts_[open.back()];
          open.pop_back();
          break;
        default: break;
      }
      prev = c;
    }
  }

  // The position of the quote that ends the string whose text starts at i
  // (the text's end when it never ends).
  static std::size_t closingQuote(std::string_view text, std::size_t i) {
    for (;; ++i) {
      i = text.find('"', i);
      if (i == std::string_view::npos) return text.size();
      std::size_t backslashes = 0;
      while (text[i - 1 - backslashes] == '\\') ++backslashes;
      if (backslashes % 2 == 0) return i;
    }
  }

  // The count of the next container the parser opens.
  std::size_t next() { return at_ < counts_.size() ? counts_[at_++] : 0; }

 private:
  std::vector<std::uint32_t> counts_;
  std::size_t at_ = 0;
};

// What becomes of a key that an object already holds.
enum class Repeats { TakeLast, Refuse, Mark };

// The members of an object value, as the vector they are kept in.
Members& members(ojson& object) { return object.get_ref<ojson::object_t&>(); }

// Builds the value from the parser's events. A container that is still open
// stays at a fixed address: nothing is added to its parent until it closes.
class Builder {
 public:
  Builder(std::string_view text, Repeats repeats, std::string_view mark = {})
      : repeats_(repeats), mark_(mark), counts_(text) {}

  ojson& result() { return root_; }
  const std::string& failure() const { return failure_; }

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(ojson::number_integer_t v) { return put(v); }
  bool number_unsigned(ojson::number_unsigned_t v) { return put(v); }
  bool number_float(ojson::number_float_t v, const std::string&) { return put(v); }
  bool string(std::string& v) { return put(std::move(v)); }
  bool binary(ojson::binary_t& v) { return put(ojson::binary(std::move(v))); }

  bool start_object(std::size_t) {
    if (!open(ojson::object())) return false;
    frames_.back().expected = counts_.next();
    members(*last_).reserve(frames_.back().expected);
    return true;
  }
  bool start_array(std::size_t) {
    if (!open(ojson::array())) return false;
    last_->get_ref<ojson::array_t&>().reserve(counts_.next());
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& k) {
    Frame& f = frames_.back();
    Members& items = members(*f.value);
    const std::size_t at = find(f, k);
    if (at != std::string::npos) {
      if (repeats_ == Repeats::Refuse) return fail("duplicate key " + quote(k));
      if (repeats_ == Repeats::TakeLast) {
        // A repeated key keeps its place and takes the later value.
        slot_ = &items[at].second;
        *slot_ = nullptr;
        return true;
      }
      do k.insert(0, mark_);
      while (find(f, k) != std::string::npos);
    }
    items.emplace_back(std::move(k), nullptr);
    if (!f.index.empty()) f.index.add(items.size() - 1, lastHash_);
    slot_ = &items.back().second;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    return fail(cleanParseError(e.what()));
  }

 private:
  // Objects this small are searched member by member.
  static constexpr std::size_t kIndexFrom = 16;

  struct Frame {
    ojson* value;
    std::size_t expected = 0;  // an object's member count from the first pass
    KeyIndex index;            // an object's keys, once it has kIndexFrom of them
  };

  // The position of the object's member with this key, or npos; once the
  // object is indexed, the key's hash stays in lastHash_.
  std::size_t find(Frame& f, std::string_view k) {
    const Members& items = members(*f.value);
    if (f.index.empty()) {
      if (items.size() < kIndexFrom) {
        for (std::size_t i = 0; i < items.size(); ++i) {
          if (items[i].first == k) return i;
        }
        return std::string::npos;
      }
      f.index.reserve(std::max(f.expected, items.size() + 1));
      for (std::size_t i = 0; i < items.size(); ++i) f.index.add(i, hashOf(items[i].first));
    }
    lastHash_ = hashOf(k);
    return f.index.find(items, k, lastHash_);
  }

  static std::uint32_t hashOf(std::string_view k) { return static_cast<std::uint32_t>(keyHash()(k)); }

  bool fail(std::string reason) {
    if (failure_.empty()) failure_ = std::move(reason);
    return false;
  }

  // Stores a value where the text puts it; `last_` is its address.
  template <class V>
  bool put(V&& v) {
    if (frames_.empty()) {
      root_ = std::forward<V>(v);
      last_ = &root_;
    } else if (ojson& parent = *frames_.back().value; parent.is_array()) {
      auto& items = parent.get_ref<ojson::array_t&>();
      items.emplace_back(std::forward<V>(v));
      last_ = &items.back();
    } else {
      *slot_ = std::forward<V>(v);
      last_ = slot_;
    }
    return true;
  }

  bool open(ojson empty) {
    if (frames_.size() >= static_cast<std::size_t>(kMaxJSONDepth)) return fail("exceeded max depth");
    put(std::move(empty));
    frames_.push_back(Frame{last_});
    return true;
  }

  bool close() {
    frames_.pop_back();
    return true;
  }

  const Repeats repeats_;
  const std::string_view mark_;
  ItemCounts counts_;
  ojson root_;
  std::vector<Frame> frames_;
  ojson* slot_ = nullptr;
  ojson* last_ = nullptr;
  std::uint32_t lastHash_ = 0;
  std::string failure_;
};

// The parser stops at a NUL byte as if the text ended there, so a file with
// junk after a NUL would read as its first part. No JSON text holds a NUL
// (inside strings it must be escaped), so one is refused wherever it stands.
Error nulError(std::string_view text) {
  const std::size_t at = text.find('\0');
  if (at == std::string_view::npos) return {};
  return Error::New(goSprintf("invalid JSON: NUL byte at offset %d", {static_cast<std::uint64_t>(at)}));
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape at s[i], or -1.
long escapedUnit(std::string_view s, std::size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  long v = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const int h = hexValue(s[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

bool highSurrogate(long u) { return u >= 0xD800 && u <= 0xDBFF; }
bool lowSurrogate(long u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Whether every byte is below 0x80, eight at a time.
bool asciiOnly(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080ULL) return false;
  }
  for (; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  }
  return true;
}

// Most texts are ASCII and escape no surrogate ("\ud800" to "\udfff"):
// nothing in them can need mending.
bool mayNeedMending(std::string_view s) {
  if (!asciiOnly(s)) return true;
  for (std::size_t at = s.find("\\u"); at != std::string_view::npos; at = s.find("\\u", at + 2)) {
    if (at + 3 < s.size() && (s[at + 2] | 0x20) == 'd' && hexValue(s[at + 3]) >= 8) return true;
  }
  return false;
}

// Inside string literals, each byte that is not part of valid UTF-8 becomes
// U+FFFD, and so does each "\uXXXX" escape of a surrogate without its other
// half: the service's own decoder reads such text this way and keeps the
// value. Everything else is left for the parser to judge. Returns false when
// nothing needed replacing (`out` untouched).
bool repairStrings(std::string_view s, std::string& out) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  if (!mayNeedMending(s)) return false;
  std::size_t copied = 0;
  bool changed = false;
  auto replace = [&](std::size_t from, std::size_t to, std::string_view with) {
    if (!changed) out.reserve(s.size() + 16);
    changed = true;
    out.append(s.substr(copied, from - copied));
    out.append(with);
    copied = to;
  };
  bool inString = false;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (!inString) {
      // Outside strings nothing is mended: on to the next one.
      i = s.find('"', i);
      if (i == std::string_view::npos) break;
      inString = true;
      ++i;
    } else if (c == '"') {
      inString = false;
      ++i;
    } else if (c == '\\') {
      const long unit = escapedUnit(s, i);
      if (unit < 0) {
        i += 2;  // a two-character escape, or one the parser will refuse
      } else if (highSurrogate(unit) && lowSurrogate(escapedUnit(s, i + 6))) {
        i += 12;
      } else if (highSurrogate(unit) || lowSurrogate(unit)) {
        replace(i, i + 6, "\\ufffd");
        i += 6;
      } else {
        i += 6;
      }
    } else if (c < 0x80) {
      ++i;
    } else {
      const DecodedRune d = decodeRune(s, i);
      if (d.size == 1) replace(i, i + 1, kReplacement);
      i += d.size;
    }
  }
  if (!changed) return false;
  out.append(s.substr(copied));
  return true;
}

Result<ojson> read(std::string_view text, Repeats repeats, std::string_view mark = {}) {
  if (Error e = nulError(text)) return e;
  // Go's lenient reading mends broken strings; the strict readers refuse them.
  std::string repaired;
  if (repeats == Repeats::TakeLast && repairStrings(text, repaired)) text = repaired;
  Builder builder(text, repeats, mark);
  try {
    if (ojson::sax_parse(text.begin(), text.end(), &builder)) return std::move(builder.result());
  } catch (const ojson::exception& e) {
    return Error::New("invalid JSON: " + cleanParseError(e.what()));
  }
  return Error::New("invalid JSON: " + builder.failure());
}

}  // namespace

Result<ojson> parseStrict(std::string_view text) { return read(text, Repeats::Refuse); }

Result<ojson> parseMarkingRepeats(std::string_view text, std::string_view repeatedMark) {
  return read(text, Repeats::Mark, repeatedMark);
}

Result<ojson> parseJSON(std::string_view text) { return read(text, Repeats::TakeLast); }

}  // namespace tollvane::base
