/*
 * Small predicates and range readers that the record readers combine into their checks. The
 * readers return an empty optional for a wrong type as well as for a value out of range, so
 * callers need one test for both.
 */
#include "desktop/src/account/record_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tollvane::desktop::records {

// Missing keys are fine here; only an unlisted key or a non-object fails.
bool onlyKeys(const base::ojson& o, std::initializer_list<std::string_view> keys) {
  if (!o.is_object()) return false;
  for (const auto& [k, v] : o.items())
    if (std::find(keys.begin(), keys.end(), k) == keys.end()) return false;
  return true;
}

// With no unlisted key and no repeats, an equal count means that none is missing.
bool exactKeys(const base::ojson& o, std::initializer_list<std::string_view> keys) {
  if (!onlyKeys(o, keys) || o.size() != keys.size()) return false;
  for (const auto& [k, v] : o.items())
    if (v.is_null()) return false;
  return true;
}

std::optional<std::int64_t> integer(const base::ojson& v, std::int64_t min, std::int64_t max) {
  if (!v.is_number_integer()) return std::nullopt;
  // Values above the signed maximum must go before the conversion: 18446744073709551615 would
  // otherwise turn into -1 and could pass a range that admits negatives.
  if (v.is_number_unsigned() &&
      v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return std::nullopt;
  auto n = v.get<std::int64_t>();
  if (n < min || n > max) return std::nullopt;
  return n;
}

std::optional<double> number(const base::ojson& v, double min, double max) {
  if (!v.is_number()) return std::nullopt;
  double d = v.get<double>();
  // NaN compares false with both bounds, so the range tests alone would let it through.
  if (!std::isfinite(d) || d < min || d > max) return std::nullopt;
  return d;
}

bool base64Alphabet(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
  });
}

}  // namespace tollvane::desktop::records
