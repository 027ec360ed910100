// Reading JSON texts into ordered values.
//
// The values are built by our own SAX handler rather than nlohmann's DOM
// parser: its ordered object finds each new key by a linear search, so an
// object of n keys took n²/2 string comparisons to read (80,000 keys kept a
// command busy for most of a minute). Here each key is appended at the end
// of the object, and repeated keys are found through a sorted index once an
// object grows past a few keys.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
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

// The members of an object value, as the vector they are kept in.
Members& members(ojson& object) { return object.get_ref<ojson::object_t&>(); }

// Positions of an object's members ordered by key, to find a repeated key in
// logarithmic time without copying the keys.
class KeyIndex {
 public:
  explicit KeyIndex(const Members& items) : set_(Less{&items}) {
    for (std::size_t i = 0; i < items.size(); ++i) set_.insert(i);
  }
  // The position of the member with this key, or npos.
  std::size_t find(std::string_view key) const {
    auto it = set_.find(key);
    return it == set_.end() ? std::string::npos : *it;
  }
  void add(std::size_t position) { set_.insert(position); }

 private:
  struct Less {
    using is_transparent = void;
    const Members* items;
    std::string_view key(std::size_t i) const { return (*items)[i].first; }
    bool operator()(std::size_t a, std::size_t b) const { return key(a) < key(b); }
    bool operator()(std::size_t a, std::string_view b) const { return key(a) < b; }
    bool operator()(std::string_view a, std::size_t b) const { return a < key(b); }
  };
  std::set<std::size_t, Less> set_;
};

// Builds the value from the parser's events. A container that is still open
// stays at a fixed address: nothing is added to its parent until it closes.
// What becomes of a key that an object already holds.
enum class Repeats { TakeLast, Refuse, Mark };

class Builder {
 public:
  Builder(Repeats repeats, std::string_view mark = {}) : repeats_(repeats), mark_(mark) {}

  ojson& result() { return root_; }
  // Go's lenient reading mends broken strings; the strict readers refuse them.
  bool repairsStrings() const { return repeats_ == Repeats::TakeLast; }
  const std::string& failure() const { return failure_; }

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(ojson::number_integer_t v) { return put(v); }
  bool number_unsigned(ojson::number_unsigned_t v) { return put(v); }
  bool number_float(ojson::number_float_t v, const std::string&) { return put(v); }
  bool string(std::string& v) { return put(std::move(v)); }
  bool binary(ojson::binary_t& v) { return put(ojson::binary(std::move(v))); }

  bool start_object(std::size_t) { return open(ojson::object()); }
  bool start_array(std::size_t) { return open(ojson::array()); }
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
    if (f.index) f.index->add(items.size() - 1);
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
    std::unique_ptr<KeyIndex> index;
  };

  std::size_t find(Frame& f, std::string_view k) {
    const Members& items = members(*f.value);
    if (!f.index) {
      if (items.size() < kIndexFrom) {
        for (std::size_t i = 0; i < items.size(); ++i) {
          if (items[i].first == k) return i;
        }
        return std::string::npos;
      }
      f.index = std::make_unique<KeyIndex>(items);
    }
    return f.index->find(k);
  }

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
    frames_.push_back(Frame{last_, nullptr});
    return true;
  }

  bool close() {
    frames_.pop_back();
    return true;
  }

  const Repeats repeats_;
  const std::string_view mark_;
  ojson root_;
  std::vector<Frame> frames_;
  ojson* slot_ = nullptr;
  ojson* last_ = nullptr;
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

// Inside string literals, each byte that is not part of valid UTF-8 becomes
// U+FFFD, and so does each "\uXXXX" escape of a surrogate without its other
// half: the service's own decoder reads such text this way and keeps the
// value. Everything else is left for the parser to judge. Returns false when
// nothing needed replacing (`out` untouched).
bool repairStrings(std::string_view s, std::string& out) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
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
      inString = c == '"';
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

Result<ojson> read(std::string_view text, Builder builder) {
  if (Error e = nulError(text)) return e;
  std::string repaired;
  if (builder.repairsStrings() && repairStrings(text, repaired)) text = repaired;
  try {
    if (ojson::sax_parse(text.begin(), text.end(), &builder)) return std::move(builder.result());
  } catch (const ojson::exception& e) {
    return Error::New("invalid JSON: " + cleanParseError(e.what()));
  }
  return Error::New("invalid JSON: " + builder.failure());
}

}  // namespace

Result<ojson> parseStrict(std::string_view text) { return read(text, Builder(Repeats::Refuse)); }

Result<ojson> parseMarkingRepeats(std::string_view text, std::string_view repeatedMark) {
  return read(text, Builder(Repeats::Mark, repeatedMark));
}

Result<ojson> parseJSON(std::string_view text) { return read(text, Builder(Repeats::TakeLast)); }

}  // namespace tollvane::base
