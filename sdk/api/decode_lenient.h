// Reading the members of a record one by one, each taken only when usable:
// for records that a reader must take as far as they go (an OAuth answer, a
// cache file, settings a service may fill in part).
#pragma once

#include <string_view>

#include "sdk/api/decode.h"

namespace tollvane::api {

// The member `key` of `j` decoded by fromJSON's rules into `out`; when it is
// absent, null, of the wrong type or out of range, or `j` is no object, `out`
// is left as it was and nothing fails.
template <class T>
void readLenient(const ojson& j, std::string_view key, T& out) {
  if (!j.is_object()) return;
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return;
  T v{};
  if (!fromJSON(*it, v)) out = std::move(v);
}

}  // namespace tollvane::api
