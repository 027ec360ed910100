// A line editor for YAML files that belong to the user. It sets or removes
// one key path and changes only the lines of that entry (or adds new lines
// at the end of the mapping that gets it); every other byte of the file
// stays: comments, key order, quoting, anchors, blank lines and line ends.
// Where the entry cannot be changed by whole lines (flow style on the way, a
// key that shares its line, an anchor that the rest of the file still uses)
// the edit is refused and nothing is produced. Every result is parsed again
// and compared with what was meant before it is given back.
//
// libfyaml reads the text into events with byte positions; text that is not
// UTF-8 is refused before the library sees it (some invalid bytes make it
// loop for ever).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tollvane::tools::yamledit {

// A node of a parsed document, with the byte range it covers in the text
// (anchor, tag and quotes included).
struct Node {
  enum class Kind { Scalar, Mapping, Sequence, Alias };
  enum class Style { Plain, Single, Double, Literal, Folded };
  Kind kind = Kind::Scalar;
  Style style = Style::Plain;                // scalars
  bool flow = false;                         // a flow collection ({…} / […])
  bool null = false;                         // an empty value (no text at all)
  std::string value;                         // scalar text as decoded; an alias's anchor name
  std::string anchor;                        // anchor name defined here ("" for none)
  std::string tag;                           // tag as written ("" for none)
  size_t start = 0;                          // byte offset of the node's first character
  size_t end = 0;                            // byte offset just past its last character
  int column = 0;                            // column of `start`
  std::vector<std::pair<Node, Node>> pairs;  // Mapping
  std::vector<Node> items;                   // Sequence

  Node();  // defined below the class (see Value)
  bool isMapping() const { return kind == Kind::Mapping; }
  // The first pair whose key is a scalar with this text (quoted or plain), or nullptr.
  const std::pair<Node, Node>* find(std::string_view key) const;
};

inline Node::Node() {}

struct Parsed {
  int documents = 0;         // number of documents in the stream
  std::optional<Node> root;  // root of the first document
};

// Collections nested deeper than this are refused ("yaml: nesting too deep").
inline constexpr int kMaxDepth = 200;

// Parses the whole stream; a syntax error gives "yaml: line L, column C: …".
base::Result<Parsed> parse(std::string_view text);

// A value to write: a string, or a mapping or sequence of values.
struct Value {
  enum class Kind { String, Mapping, Sequence };
  Kind kind = Kind::String;
  std::string text;
  std::vector<std::pair<std::string, Value>> pairs;
  std::vector<Value> items;
  std::string anchor;  // written as "&anchor" before the value when set

  // Declared here and defined below the class: pairs of Values need the
  // class complete before its default constructor is looked at.
  Value();
  static Value str(std::string s);
  static Value map(std::vector<std::pair<std::string, Value>> p);
  static Value seq(std::vector<Value> i);
};

inline Value::Value() {}
inline Value Value::str(std::string s) {
  Value v;
  v.text = std::move(s);
  return v;
}
inline Value Value::map(std::vector<std::pair<std::string, Value>> p) {
  Value v;
  v.kind = Kind::Mapping;
  v.pairs = std::move(p);
  return v;
}
inline Value Value::seq(std::vector<Value> i) {
  Value v;
  v.kind = Kind::Sequence;
  v.items = std::move(i);
  return v;
}

// A string as this editor writes it: plain when that reads back as the same
// string (never as a number, boolean or null), else double-quoted.
std::string scalarText(std::string_view s);

// One change: set the value at a key path (mappings on the way are created
// where missing; a value already there is replaced whole), or remove every
// pair with the last key from the mapping at the rest of the path.
struct Edit {
  enum class Op { Set, Remove };
  Op op = Op::Set;
  std::vector<std::string> path;  // keys from the root mapping
  Value value;                    // Set only

  static Edit set(std::vector<std::string> path, Value value) { return {Op::Set, std::move(path), std::move(value)}; }
  static Edit remove(std::vector<std::string> path) { return {Op::Remove, std::move(path), {}}; }
};

// Carried by the error when a value on the path is not a mapping.
struct PathError {
  std::string path;  // keys walked so far joined with "." ("a.b")
};

// Applies the edit to a document's text: the new text, or an error. Errors:
// the parse error of the text; "yaml: …" refusals (more than one document,
// a root that is not a mapping, an entry that cannot be changed by lines);
// "<keys> must be a YAML mapping" with a PathError. Empty text (or text
// without a document) is a new document. Removing what is not there gives
// the text unchanged.
base::Result<std::string> applyEdit(std::string_view text, const Edit& edit);

}  // namespace tollvane::tools::yamledit
