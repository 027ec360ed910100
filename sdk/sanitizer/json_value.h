// The JSON that the sanitizer reads and writes again. Numbers keep the text
// they were written in, so that rewriting or restoring never changes a digit;
// objects keep their members in ascending byte order of their keys, which is
// the order they are written in again; a repeated key keeps every value, in
// the order written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "sdk/sanitizer/text_parts.h"

namespace tollvane::sanitizer {

// The four characters JSON allows between tokens.
inline bool isJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class JSONValue {
 public:
  enum class Kind { Null, False, True, Number, String, Array, Object };
  using Member = std::pair<std::string, JSONValue>;

  // Defined where the type is complete, as its members hold it again.
  JSONValue();
  ~JSONValue();
  JSONValue(const JSONValue&);
  JSONValue(JSONValue&&) noexcept;
  JSONValue& operator=(const JSONValue&);
  JSONValue& operator=(JSONValue&&) noexcept;

  Kind kind = Kind::Null;
  // A string's decoded text, or a number's text as written.
  std::string text;
  std::vector<JSONValue> items;  // Array
  std::vector<Member> members;   // Object, sorted by key (stable: repeats in the order written)

  bool isString() const { return kind == Kind::String; }
  bool isObject() const { return kind == Kind::Object; }
  bool isArray() const { return kind == Kind::Array; }
  bool isNumber() const { return kind == Kind::Number; }
  // The member with this key (of a repeated key, the last), or nullptr
  // (objects only).
  const JSONValue* find(std::string_view key) const;
  JSONValue* find(std::string_view key);
};

// The deepest nesting of arrays and objects decoded: as deep as the relay
// itself accepts, so that whatever the relay would read can be scanned.
inline constexpr int kMaxSanitizerJSONDepth = 10000;

// The first JSON value of `text` from `pos` on (leading white space skipped),
// and the offset just past it. Strings are decoded as the rest of the product
// reads them: invalid UTF-8 and unpaired surrogate escapes become U+FFFD.
// Nesting deeper than kMaxSanitizerJSONDepth is refused. Decoding, writing,
// copying and destroying a value use heap, not stack, for its depth.
struct DecodedJSON {
  JSONValue value;
  std::size_t end = 0;
};
base::Result<DecodedJSON> decodeFirstJSON(std::string_view text, std::size_t pos = 0);

// A JSON value read in place: its nodes point into the text it was read from
// (which must outlive it), so a large body is not copied string by string
// only to be scanned and, mostly, written again as it came. Read with the
// same rules and errors as decodeFirstJSON; members linked in the same key
// order; written again (encode) as encodeJSONNoHTMLEscape writes the decoded
// value, with the strings given by replace() in place of theirs, except that
// a string literal (or key) that is kept (see Node::kept) is copied with its
// escapes as they were: what is written decodes to the same value, and a
// sender's escaping (Python's \uXXXX for all beyond ASCII, "\/") survives
// wherever the text does. A string is decoded only when its text is asked
// for, so that the text is still in cache when it is scanned and replaced.
class InPlaceJSON {
 public:
  using Kind = JSONValue::Kind;
  using Index = std::uint32_t;
  static constexpr Index kNone = 0;  // the root is never a child or a sibling

  struct Node {
    Kind kind = Kind::Null;
    // A string whose decoded text is its literal's bytes (no escape, no
    // invalid UTF-8).
    bool verbatim = false;
    // A string whose only escapes are the two-byte ones for one byte ("\n",
    // "\/"), its bytes valid UTF-8.
    bool shortEscapes = false;
    // A string, or a member's key, whose literal may be written again as it
    // stands: valid UTF-8 without a raw U+2028 or U+2029 (written escaped
    // for readers that take them for line ends), every "\u" surrogate
    // paired. Every reader decodes it to the text it has here, and each of
    // its runes is one piece of it: the character or one escape.
    bool kept = false;
    bool keyKept = false;
    bool replaced = false;     // a string given another text by replace()
    Index firstChild = kNone;  // containers: their first member or element
    Index next = kNone;        // the next member or element of the parent
    Index spans = 0;           // replaced: its first span in spans_
    Index spanCount = 0;       // and how many it has
    std::string_view raw;      // a string's literal between its quotes; a number's text
    std::string_view key;      // an object member's decoded key
    std::string_view keyRaw;   // and its literal between the quotes
  };

  // Where an escape of a string's literal ends in its decoded text (`end`),
  // and how many bytes longer the literal is than the text up to there.
  struct EscapeMark {
    std::size_t end = 0;
    std::size_t longer = 0;
  };

  static base::Result<InPlaceJSON> read(std::string_view text, std::size_t pos = 0);

  const Node& node(Index i) const { return nodes_[i]; }
  std::size_t end() const { return end_; }
  // A string node's decoded text as read (its literal itself when
  // verbatim). A text that is not its literal is decoded into a buffer that
  // the next call may reuse: the view lasts until then.
  std::string_view text(Index i) const;
  // Makes the string node write `text` instead of its own.
  void replace(Index i, std::string_view text);
  // Makes it write the text the parts make of its own text; what it keeps
  // of a kept literal is copied from it, escapes as they were (whole runes:
  // a part that cuts a rune writes the cut pieces as encoding them would).
  void replace(Index i, const TextParts& parts);
  // The value written again; `sizeHint` is reserved at once.
  std::string encode(std::size_t sizeHint = 0) const;

 private:
  class Build;
  // A piece of a replaced string's literal: bytes of the text read, or of
  // written_.
  struct Span {
    std::size_t at = 0;
    std::size_t size = 0;
    bool written = false;
  };
  void addSpan(Index i, Span span);

  std::string_view source_;  // the text read
  std::vector<Node> nodes_;
  std::deque<std::string> decodedKeys_;      // keys that are not their literal's bytes
  std::vector<Span> spans_;                  // replaced strings' literals
  std::string written_;                      // the bytes of theirs that are not in the text read
  mutable std::string decoded_;              // the last text decoded
  mutable std::vector<EscapeMark> escapes_;  // and where in it its literal's escapes end
  mutable Index decodedOf_ = kNoText;        // and whose it is
  static constexpr Index kNoText = std::numeric_limits<Index>::max();
  std::size_t end_ = 0;
};

// Compact JSON: members in key order, numbers as their kept text, "<", ">"
// and "&" written as they are, U+2028 and U+2029 escaped, bytes that are not
// valid UTF-8 written as U+FFFD, no final newline. Fails only for a number
// whose kept text is not a JSON number. `sizeHint`, the length the text is
// expected to come near (that of the text the value was read from), is
// reserved at once, sparing a large body the copies of a growing buffer.
base::Result<std::string> encodeJSONNoHTMLEscape(const JSONValue& value, std::size_t sizeHint = 0);

// Whether the text is a number as JSON writes them.
bool validJSONNumber(std::string_view text);

}  // namespace tollvane::sanitizer
