/*
 * Parses a JSON text into an ordered document that keeps the values of repeated keys.
 * parseMessageJSON drives nlohmann's SAX parser, and Builder turns its events into values: scalars
 * go through put, containers through open and close, with stack_ holding the containers still
 * open. A callback that returns false stops the parse, which then ends as an error.
 */
#include "desktop/src/shell/message_json.h"

#include <vector>

namespace tollvane::desktop {

namespace {

// Builds the document value by value; nlohmann's own builder would let a
// repeated key overwrite the first.
class Builder : public nlohmann::json_sax<base::ojson> {
 public:
  static constexpr std::size_t kMaxDepth = 10000;
  base::ojson root;

  bool null() override { return put(nullptr); }
  bool boolean(bool v) override { return put(v); }
  bool number_integer(number_integer_t v) override { return put(v); }
  bool number_unsigned(number_unsigned_t v) override { return put(v); }
  bool number_float(number_float_t v, const string_t&) override { return put(v); }
  bool string(string_t& v) override { return put(v); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(base::ojson::object()); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(base::ojson::array()); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    base::ojson& obj = *stack_.back();
    // A name already in the object gets kRepeatedKeyMark in front until it is unused: three keys
    // "a" are stored as a, mark+a and mark+mark+a.
    std::string name = k;
    while (obj.contains(name)) name = std::string(kRepeatedKeyMark) + name;
    key_ = name;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error_ = e.what();
    return false;
  }
  const std::string& error() const { return error_; }

 private:
  bool put(base::ojson v) {
    if (stack_.empty()) {
      root = std::move(v);
      return true;
    }
    base::ojson& parent = *stack_.back();
    if (parent.is_array()) parent.push_back(std::move(v));
    else parent[key_] = std::move(v);
    return true;
  }
  bool open(base::ojson v) {
    // Counts the containers already open, so 10000 nested arrays pass and the 10001st is refused.
    if (stack_.size() >= kMaxDepth) {
      error_ = "nesting too deep";
      return false;
    }
    base::ojson* slot;
    if (stack_.empty()) {
      root = std::move(v);
      slot = &root;
    } else if (stack_.back()->is_array()) {
      stack_.back()->push_back(std::move(v));
      slot = &stack_.back()->back();
    } else {
      slot = &((*stack_.back())[key_] = std::move(v));
    }
    // The pointer stays valid while stacked: only the innermost open container grows, so no parent
    // moves its elements under an open child.
    stack_.push_back(slot);
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }
  std::vector<base::ojson*> stack_;
  std::string key_;
  std::string error_;
};

}  // namespace

base::Result<base::ojson> parseMessageJSON(std::string_view text) {
  Builder b;
  // The last two arguments make text after the value an error, and comments too.
  if (!base::ojson::sax_parse(text, &b, nlohmann::json::input_format_t::json, true, false) || !b.error().empty())
    return base::Error::New("invalid JSON: " + (b.error().empty() ? std::string("unreadable") : b.error()));
  return std::move(b.root);
}

}  // namespace tollvane::desktop
