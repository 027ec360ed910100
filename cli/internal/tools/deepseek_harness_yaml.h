// A line-level editor for YAML files that belong to the user: it changes the
// lines of one managed key and keeps every other byte (comments, key order,
// quoting, blank lines). libfyaml parses the text into events with byte
// positions; the editor builds a small node tree from them, splices new text
// in, and checks the result by parsing it again.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tollvane::tools::yamledit {

struct Node {
  enum class Kind { Scalar, Mapping, Sequence, Alias };
  Kind kind = Kind::Scalar;
  bool flow = false;      // a flow collection ({…} / […])
  bool plain = false;     // a plain scalar
  bool block = false;     // a literal or folded block scalar
  bool null = false;      // an empty value (no text at all)
  std::string value;      // scalar text as decoded
  std::string props;      // anchor and tag as written ("&a !t"), or ""
  size_t start = 0;       // byte offset of the node's first character
  size_t end = 0;         // byte offset just past its last character
  int column = 0;         // column of `start`
  std::vector<std::pair<Node, Node>> pairs{};  // Mapping (braced: clang needs it in its own type)
  std::vector<Node> items;                   // Sequence

  bool isMapping() const { return kind == Kind::Mapping; }
  // The first pair whose key is a scalar with this text, or nullptr.
  const std::pair<Node, Node>* find(std::string_view key) const;
};

// How a text parsed.
struct Parsed {
  int documents = 0;            // number of documents in the stream
  std::optional<Node> root;     // root of the first document
};

// Parses the whole stream; a syntax error gives its message ("line L, column C: …").
base::Result<Parsed> parse(std::string_view text);

// A scalar as this editor writes it: plain when that reads back as the same
// string, else double-quoted.
std::string scalarText(std::string_view s);

// A value to write: a string (written by scalarText), text written as it
// stands (a user's own scalar or flow node, copied from the source), or a
// mapping or sequence of values. `props` (anchor, tag) precede a collection.
struct Value {
  enum class Kind { String, Raw, Mapping, Sequence };
  Kind kind = Kind::String;
  std::string text;
  std::vector<std::pair<Value, Value>> pairs{};  // braced: clang needs it in its own type
  std::vector<Value> items;
  std::string props;
  std::string decoded;  // a Raw key's text as read, for key matching

  static Value str(std::string s) { return Value{Kind::String, std::move(s), {}, {}, {}, {}}; }
  static Value raw(std::string s, std::string decoded = {}) {
    return Value{Kind::Raw, std::move(s), {}, {}, {}, std::move(decoded)};
  }
  static Value map(std::vector<std::pair<Value, Value>> p) { return Value{Kind::Mapping, {}, std::move(p), {}, {}, {}}; }
  static Value seq(std::vector<Value> i) { return Value{Kind::Sequence, {}, {}, std::move(i), {}, {}}; }
  // The key text of a pair (String or Raw key).
  bool isKey(std::string_view k) const;
};

// A user's node as a Value: scalars and aliases keep their source text
// (block scalars become quoted strings), collections become block ones.
Value fromNode(std::string_view text, const Node& node);

// Sets `path` inside a mapping Value, creating mappings where keys are
// missing. Fails with PathError when a value on the way is not a mapping.
base::Error setInValue(Value& mapping, const std::vector<std::string>& path, const Value& value);

// A whole document from a root mapping Value.
std::string emitDocument(const Value& root);

// "key: value" lines for a new pair; the first line is not indented, the
// following ones are indented for a key standing at `column`. Ends with "\n".
std::string emitPair(const Value& key, const Value& value, int column);

// Why an edit could not be made.
struct PathError {
  std::string path;  // keys walked so far joined with "." (the value there is not a mapping)
};

// Sets `path` (keys from the root mapping; all but the last must be mappings
// or missing) to `value` in the document text. Every byte outside the
// replaced or inserted lines stays. The root must be a mapping.
// Gives the new text, or an error carrying PathError.
base::Result<std::string> setPath(std::string_view text, const Node& root, const std::vector<std::string>& path,
                                  const Value& value);

// Removes the first root pair named `key` (the root must be a mapping that
// has it). Gives the new text.
base::Result<std::string> removeRootKey(std::string_view text, const Node& root, const std::string& key);

}  // namespace tollvane::tools::yamledit
