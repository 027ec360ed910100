#include "sdk/api/decode.h"

#include <limits>

#include "base/gofmt.h"

namespace tollvane::api {

using base::Error;

namespace {

// Go's names for JSON kinds in decoding errors.
std::string kind(const ojson& j) {
  switch (j.type()) {
    case ojson::value_t::string: return "string";
    case ojson::value_t::boolean: return "bool";
    case ojson::value_t::array: return "array";
    case ojson::value_t::object: return "object";
    case ojson::value_t::null: return "null";
    default: return j.is_number() ? "number " + j.dump() : "value";
  }
}

}  // namespace

Error typeMismatch(const ojson& j, std::string_view what, std::string_view type) {
  return Error::New(base::goSprintf("json: cannot unmarshal %s into %s of type %s", {kind(j), what, type}));
}

Error fromJSON(const ojson& j, std::string& out) {
  if (j.is_null()) return {};
  if (!j.is_string()) return typeMismatch(j, "value", "string");
  out = j.get<std::string>();
  return {};
}

Error fromJSON(const ojson& j, std::int64_t& out) {
  if (j.is_null()) return {};
  if (j.is_number_integer()) {
    if (j.is_number_unsigned() &&
        j.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return typeMismatch(j, "value", "int64");
    }
    out = j.get<std::int64_t>();
    return {};
  }
  return typeMismatch(j, "value", "int64");
}

Error fromJSON(const ojson& j, int& out) {
  if (j.is_null()) return {};
  std::int64_t v = 0;
  if (!j.is_number_integer() || fromJSON(j, v) || v < std::numeric_limits<int>::min() ||
      v > std::numeric_limits<int>::max()) {
    return typeMismatch(j, "value", "int");
  }
  out = static_cast<int>(v);
  return {};
}

Error fromJSON(const ojson& j, double& out) {
  if (j.is_null()) return {};
  if (!j.is_number()) return typeMismatch(j, "value", "float64");
  out = j.get<double>();
  return {};
}

Error fromJSON(const ojson& j, bool& out) {
  if (j.is_null()) return {};
  if (!j.is_boolean()) return typeMismatch(j, "value", "bool");
  out = j.get<bool>();
  return {};
}

Error fromJSON(const ojson& j, ojson& out) {
  out = j;
  return {};
}

ObjectReader::ObjectReader(const ojson& obj) {
  if (obj.is_object()) {
    obj_ = &obj;
  } else if (!obj.is_null()) {
    err_ = typeMismatch(obj, "value", "object");
  }
}

bool ObjectReader::has(std::string_view key) const { return obj_ && obj_->contains(std::string(key)); }

std::string ObjectReader::withField(const std::string& msg, std::string_view key) {
  // "json: cannot unmarshal string into value of type int64" ->
  // "json: cannot unmarshal string into field "user_id" of type int64"
  const std::string into = " into value of type ";
  if (auto p = msg.find(into); p != std::string::npos) {
    return msg.substr(0, p) + " into field " + base::quote(key) + " of type " + msg.substr(p + into.size());
  }
  return msg;
}

}  // namespace tollvane::api
