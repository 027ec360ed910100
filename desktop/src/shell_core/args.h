// Reading a command's JSON arguments into the values its body takes. Each
// parameter is found under the camelCase form of its name; keys the command
// does not name are ignored. A record may be given as an object with its own
// field names or as an array of its field values in declaration order.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace tollvane::desktop {

using base::ojson;

enum class Kind {
  String,     // a JSON string
  OptString,  // a string, null, or absent
  Number,     // any JSON number
  OptNumber,  // a number, null, or absent
  UInt,       // a non-negative whole number
  Enum,       // one of a fixed set of strings
  Record,     // an object of named fields, or an array of their values
  List,       // an array of one element type
  Channel,    // the page's per-call channel handle
};

struct Type {
  Kind kind = Kind::String;
  std::vector<std::string> values;  // Enum
  std::vector<std::pair<std::string, Type>>
      fields{};                         // Record, declaration order (braced: clang needs it in its own type)
  bool strict = false;                  // Record: unknown keys refused
  std::shared_ptr<const Type> element;  // List

  static Type of(Kind k) { return Type{k}; }
  static Type oneOf(std::vector<std::string> v) { return Type{Kind::Enum, std::move(v)}; }
  static Type record(std::vector<std::pair<std::string, Type>> f, bool strict = false) {
    Type t{Kind::Record};
    t.fields = std::move(f);
    t.strict = strict;
    return t;
  }
  static Type listOf(Type e) {
    Type t{Kind::List};
    t.element = std::make_shared<const Type>(std::move(e));
    return t;
  }
};

// A parameter of a command body. Platform parameters (the app handle and the
// managed states) are supplied by the shell and never read from the JSON.
struct Param {
  std::string name;  // snake_case, as the body declares it
  Type type;
  bool platform = false;
};

// "api_base" -> "apiBase".
std::string camelCase(std::string_view snake);

// The text prefix of a channel handle: "__CHANNEL__:<n>".
inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// Reads one value of the given type. Records come back as objects in
// declaration order, absent optional values as null. Errors give the reason
// only ("invalid type: null, expected a string").
base::Result<ojson> readValue(const ojson& value, const Type& type);

// The text of an argument that cannot be read: names the key and the command
// and gives the reason.
std::string invalidArgsText(std::string_view key, std::string_view command, std::string_view reason);

// Reads every non-platform parameter from the call's argument object, in
// parameter order, and stops at the first that cannot be read with the
// invalid-arguments text naming the key and the command. The result maps
// each parameter's name to its value.
base::Result<ojson> readArgs(std::string_view command, const ojson& args, const std::vector<Param>& params);

}  // namespace tollvane::desktop
