// Typed decoding of reply records with the rules of the service's wire format:
// members that are absent or null leave the field as it was, unknown members
// are ignored, and a member of the wrong type fails the whole decoding
// ("json: cannot unmarshal string into field \"user_id\" of type int64").
//
// A record type T is decoded by a free function found by argument-dependent
// lookup:   base::Error fromJSON(const ojson& j, T& out);
// usually written with an ObjectReader:
//   base::Error fromJSON(const ojson& j, Foo& f) {
//     return ObjectReader(j).get("id", f.ID).get("name", f.Name).error();
//   }
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/result.h"

namespace tollvane::api {

using base::ojson;

// "json: cannot unmarshal <json kind> into <what> of type <type>".
base::Error typeMismatch(const ojson& j, std::string_view what, std::string_view type);

base::Error fromJSON(const ojson& j, std::string& out);
base::Error fromJSON(const ojson& j, std::int64_t& out);
base::Error fromJSON(const ojson& j, int& out);
base::Error fromJSON(const ojson& j, double& out);
base::Error fromJSON(const ojson& j, bool& out);
base::Error fromJSON(const ojson& j, ojson& out);  // any value, kept as it is

template <class T>
base::Error fromJSON(const ojson& j, std::optional<T>& out) {
  if (j.is_null()) {
    out.reset();
    return {};
  }
  T v{};
  if (out) v = *out;
  if (base::Error e = fromJSON(j, v)) return e;
  out = std::move(v);
  return {};
}

template <class T>
base::Error fromJSON(const ojson& j, std::vector<T>& out) {
  if (j.is_null()) {
    out.clear();
    return {};
  }
  if (!j.is_array()) return typeMismatch(j, "value", "array");
  std::vector<T> items;
  items.reserve(j.size());
  for (const auto& e : j) {
    T v{};
    if (base::Error err = fromJSON(e, v)) return err;
    items.push_back(std::move(v));
  }
  out = std::move(items);
  return {};
}

template <class T>
base::Error fromJSON(const ojson& j, std::map<std::string, T>& out) {
  if (j.is_null()) {
    out.clear();
    return {};
  }
  if (!j.is_object()) return typeMismatch(j, "value", "object");
  for (auto it = j.begin(); it != j.end(); ++it) {
    T v{};
    if (base::Error err = fromJSON(it.value(), v)) return err;
    out[it.key()] = std::move(v);
  }
  return {};
}

// Reads the members of one object; the first failure is kept and later
// reads are skipped. A value that is not an object (null aside) fails.
class ObjectReader {
 public:
  explicit ObjectReader(const ojson& obj);

  template <class T>
  ObjectReader& get(std::string_view key, T& out) {
    if (err_ || obj_ == nullptr) return *this;
    auto it = obj_->find(std::string(key));
    if (it == obj_->end() || it->is_null()) return *this;
    if (base::Error e = fromJSON(*it, out)) err_ = base::Error::Wrapf(e, withField(e.message(), key));
    return *this;
  }
  // Whether the member is present (null included).
  bool has(std::string_view key) const;
  base::Error error() const { return err_; }

 private:
  static std::string withField(const std::string& msg, std::string_view key);
  const ojson* obj_ = nullptr;
  base::Error err_;
};

// Decodes a whole value into a record, as "decode response: %w" expects it.
template <class T>
base::Result<T> decodeAs(const ojson& j) {
  T v{};
  if (base::Error e = fromJSON(j, v)) return e;
  return v;
}

}  // namespace tollvane::api
