/*
 * Vets a status record in two passes: the loop settles each key's type in whatever order keys
 * come, then the rules between keys are tested. The typed reads after the loop and in
 * read_signed_in_fields rely on that first pass.
 */
#include "desktop/src/auth/status_record.h"

#include <algorithm>
#include <limits>

namespace tollvane::desktop {

base::Result<base::ojson> read_status_document(std::string_view bytes, const std::vector<std::string>& extraNumbers) {
  const base::Error bad = commandError("invalid_protocol");
  if (bytes.empty() || bytes.size() > 16384) return bad;
  auto parsed = base::parseStrict(bytes);  // a repeated key is refused here
  if (!parsed || !parsed->is_object()) return bad;
  base::ojson& doc = *parsed;
  static const std::vector<std::string> texts = {"username", "avatar_url", "api_base", "expires_at"};
  for (const auto& [key, value] : doc.items()) {
    if (key == "version") {
      if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > 255) return bad;
    } else if (key == "signed_in") {
      if (!value.is_boolean()) return bad;
    } else if (key == "user_id") {
      if (value.is_null()) continue;
      if (!value.is_number_integer()) return bad;
      // Above the int64 maximum, the callers' get<std::int64_t>() would wrap to a negative id.
      // Zero and negative ids pass here; read_signed_in_fields drops them.
      if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max())
        return bad;
    } else if (std::find(texts.begin(), texts.end(), key) != texts.end()) {
      if (!value.is_null() && !value.is_string()) return bad;
    } else if (std::find(extraNumbers.begin(), extraNumbers.end(), key) != extraNumbers.end()) {
      if (!value.is_null() && !value.is_number()) return bad;
    } else {
      return bad;
    }
  }
  // Must precede the lookups below: operator[] would insert a null for a missing key, and get
  // would throw on it.
  if (!doc.contains("version") || !doc.contains("signed_in")) return bad;
  if (doc["version"].get<std::int64_t>() != 1) return bad;
  // Nulls are tolerated when signed out: "username": null passes, "username": "a" refuses the
  // record.
  if (!doc["signed_in"].get<bool>()) {
    for (const auto& [key, value] : doc.items())
      if (key != "version" && key != "signed_in" && !value.is_null()) return bad;
  }
  return doc;
}

}  // namespace tollvane::desktop
