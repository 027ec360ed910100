/*
 * Turns untyped JSON into checked values by walking a Type tree. readArgs looks up each parameter
 * and hands what it finds to readValue, which settles the simple kinds itself and recurses for
 * lists and, through readRecord, for records. The first failure ends the walk and travels up
 * unchanged until readArgs adds the key and the command. No state is kept between calls.
 */
#include "desktop/src/shell_core/args.h"

#include <cctype>
#include <cmath>

#include "desktop/src/shell_core/message_json.h"

namespace tollvane::desktop {

using base::Error;
using base::Result;

// Underscores vanish and the next other character is raised, so `target_id` gives `targetId`.
// Doubled underscores count as one, a trailing one is dropped, and a leading one capitalises the
// first letter.
std::string camelCase(std::string_view snake) {
  std::string out;
  bool upper = false;
  for (char c : snake) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return out;
}

namespace {

std::string describe(const ojson& v) {
  switch (v.type()) {
    case ojson::value_t::null: return "null";
    case ojson::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case ojson::value_t::number_integer:
    case ojson::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case ojson::value_t::number_float: return "floating point `" + v.dump() + "`";
    case ojson::value_t::string: return "string " + v.dump();
    case ojson::value_t::array: return "sequence";
    case ojson::value_t::object: return "map";
    default: return "value";
  }
}

std::string expected(const Type& t) {
  switch (t.kind) {
    case Kind::String:
    case Kind::Enum:
    case Kind::Channel: return "a string";
    case Kind::OptString: return "a string or null";
    case Kind::Number: return "a number";
    case Kind::OptNumber: return "a number or null";
    case Kind::UInt: return "a non-negative integer";
    case Kind::Record: return "a record";
    case Kind::List: return "a sequence";
  }
  return "a value";
}

Error wrongType(const ojson& v, const Type& t) {
  return Error::New("invalid type: " + describe(v) + ", expected " + expected(t));
}

bool isRepeated(const std::string& key) { return key.rfind(kRepeatedKeyMark, 0) == 0; }

// Joins the last name with "or": three fields give "`a`, `b` or `c`".
std::string fieldList(const Type& t) {
  std::string out;
  for (std::size_t i = 0; i < t.fields.size(); ++i) {
    if (i) out += i + 1 == t.fields.size() ? " or " : ", ";
    out += "`" + t.fields[i].first + "`";
  }
  return out;
}

Result<ojson> readRecord(const ojson& v, const Type& t) {
  ojson out = ojson::object();
  if (v.is_array()) {
    // The array form has no names to tell a left-out value by, so the length must match exactly
    // and an absent optional field has to be sent as null.
    if (v.size() != t.fields.size())
      return Error::New("invalid length " + std::to_string(v.size()) + ", expected " + std::to_string(t.fields.size()) +
                        " elements");
    for (std::size_t i = 0; i < t.fields.size(); ++i) {
      auto r = readValue(v[i], t.fields[i].second);
      if (!r) return r.error();
      out[t.fields[i].first] = std::move(*r);
    }
    return out;
  }
  if (!v.is_object()) return wrongType(v, t);
  for (const auto& [key, _] : v.items()) {
    // Comes before the strict test, so a marked key is refused in lenient records too; the mark is
    // cut off to report the plain name.
    if (isRepeated(key)) return Error::New("duplicate field `" + key.substr(kRepeatedKeyMark.size()) + "`");
    if (!t.strict) continue;
    bool known = false;
    for (const auto& f : t.fields) known = known || f.first == key;
    if (!known) return Error::New("unknown field `" + key + "`, expected " + fieldList(t));
  }
  // Walks the declaration, not the input, so the output keeps declared order whatever order the
  // page sent, and unknown keys of a lenient record are dropped.
  for (const auto& [name, ft] : t.fields) {
    auto it = v.find(name);
    if (it == v.end()) {
      if (ft.kind == Kind::OptString || ft.kind == Kind::OptNumber) {
        out[name] = nullptr;
        continue;
      }
      return Error::New("missing field `" + name + "`");
    }
    auto r = readValue(*it, ft);
    if (!r) return r.error();
    out[name] = std::move(*r);
  }
  return out;
}

}  // namespace

Result<ojson> readValue(const ojson& v, const Type& t) {
  switch (t.kind) {
    case Kind::String:
      if (!v.is_string()) return wrongType(v, t);
      return v;
    case Kind::OptString:
      if (!v.is_string() && !v.is_null()) return wrongType(v, t);
      return v;
    case Kind::Number:
      if (!v.is_number()) return wrongType(v, t);
      return v;
    case Kind::OptNumber:
      if (!v.is_number() && !v.is_null()) return wrongType(v, t);
      return v;
    case Kind::UInt:
      if (v.is_number_unsigned()) return v;
      // A non-negative value can still be stored as signed; it is converted so that callers get
      // the unsigned form. Floats are refused, even 3.0.
      if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return ojson(v.get<std::uint64_t>());
      return wrongType(v, t);
    case Kind::Enum: {
      if (!v.is_string()) return wrongType(v, t);
      for (const auto& s : t.values)
        if (s == v.get_ref<const std::string&>()) return v;
      std::string list;
      for (const auto& s : t.values) list += (list.empty() ? "`" : ", `") + s + "`";
      return Error::New("unknown variant `" + v.get<std::string>() + "`, expected one of " + list);
    }
    case Kind::Channel: {
      if (!v.is_string()) return wrongType(v, t);
      const auto& s = v.get_ref<const std::string&>();
      // One to 15 digits with no leading zero: this rules out handle 0 and keeps std::stoull below
      // within range. `__CHANNEL__:42` has two characters after the prefix and becomes the number
      // 42.
      bool ok = s.size() > kChannelPrefix.size() && s.rfind(kChannelPrefix, 0) == 0 &&
                s.size() - kChannelPrefix.size() <= 15 && s[kChannelPrefix.size()] != '0';
      for (std::size_t i = kChannelPrefix.size(); ok && i < s.size(); ++i)
        ok = std::isdigit(static_cast<unsigned char>(s[i]));
      if (!ok) return Error::New("invalid channel handle " + v.dump());
      return ojson(std::stoull(s.substr(kChannelPrefix.size())));
    }
    case Kind::Record: return readRecord(v, t);
    case Kind::List: {
      if (!v.is_array()) return wrongType(v, t);
      ojson out = ojson::array();
      for (const auto& e : v) {
        // A List type must have its element set, as Type::listOf does; one bad element fails the
        // whole list.
        auto r = readValue(e, *t.element);
        if (!r) return r.error();
        out.push_back(std::move(*r));
      }
      return out;
    }
  }
  return wrongType(v, t);
}

std::string invalidArgsText(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

Result<ojson> readArgs(std::string_view command, const ojson& args, const std::vector<Param>& params) {
  ojson out = ojson::object();
  for (const auto& p : params) {
    if (p.platform) continue;
    std::string key = camelCase(p.name);
    const ojson* v = nullptr;
    // Arguments that are not an object count as having no keys: optional parameters become null
    // and the first required one fails.
    if (args.is_object()) {
      auto it = args.find(key);
      if (it != args.end()) v = &*it;
    }
    if (!v) {
      if (p.type.kind == Kind::OptString || p.type.kind == Kind::OptNumber) {
        out[p.name] = nullptr;
        continue;
      }
      return Error::New(
          invalidArgsText(key, command, "command " + std::string(command) + " missing required key " + key));
    }
    // A key present with null gets here too, so a required parameter sent as null fails as a wrong
    // type, not as missing.
    auto r = readValue(*v, p.type);
    if (!r) return Error::New(invalidArgsText(key, command, r.error().message()));
    // Stored under the snake_case name: `api_base` is read from `apiBase` but returned as
    // `api_base`.
    out[p.name] = std::move(*r);
  }
  return out;
}

}  // namespace tollvane::desktop
