// Field rules shared by the account record readers: exact key sets, counts,
// money and base64 alphabets.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace tollvane::desktop::records {

// Every key of `o` is one of `keys` (nlohmann's objects keep one value per
// key; the strict reader has refused repeats already).
bool onlyKeys(const base::ojson& o, std::initializer_list<std::string_view> keys);
// An object with exactly these keys, none null.
bool exactKeys(const base::ojson& o, std::initializer_list<std::string_view> keys);
// A JSON integer within the signed 64-bit range, from `min` to `max`.
std::optional<std::int64_t> integer(const base::ojson& v, std::int64_t min, std::int64_t max);
// A finite JSON number from `min` to `max` inclusive.
std::optional<double> number(const base::ojson& v, double min, double max);
inline std::optional<double> money(const base::ojson& v) { return number(v, 0, 1e12); }
inline std::optional<std::int64_t> count(const base::ojson& v) { return integer(v, 0, 1000000000000000LL); }
// Letters, digits, "+", "/" and "=" only (not decoded).
bool base64Alphabet(std::string_view s);

}  // namespace tollvane::desktop::records
