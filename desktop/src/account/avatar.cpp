/*
 * Runs the client's avatar command and turns its output into a view with mime and data, or an
 * empty object when the account has no picture. A nonzero exit is reported as unavailable, and
 * output that breaks the agreed shape as invalid_protocol.
 */
#include "desktop/src/account/avatar.h"

#include "base/strings.h"
#include "desktop/src/account/record_rules.h"
#include "desktop/src/sidecar/runner.h"

namespace tollvane::desktop {

base::Result<base::ojson> read_account_avatar(std::string_view bytes) {
  const base::Error bad = commandError("invalid_protocol");
  if (bytes.empty() || bytes.size() > kAvatarOutputCap) return bad;
  auto doc = base::parseStrict(bytes);
  if (!doc || !doc->is_object()) return bad;
  std::string mime, data;
  bool hasVersion = false;
  for (const auto& [key, value] : doc->items()) {
    if (key == "version") {
      if (!value.is_number_integer() || value.get<std::int64_t>() != 1) return bad;
      hasVersion = true;
    } else if (key == "mime" || key == "data") {
      // Null counts as absent, and so does text that is blank after trimming.
      if (value.is_null()) continue;
      if (!value.is_string()) return bad;
      (key == "mime" ? mime : data) = base::trimSpace(value.get<std::string>());
    } else {
      return bad;
    }
  }
  if (!hasVersion) return bad;
  base::ojson view = base::ojson::object();
  // Both fields or neither: one without the other is a protocol error.
  if (mime.empty() && data.empty()) return view;
  if (mime.empty() || data.empty()) return bad;
  if (mime != "image/png" && mime != "image/jpeg" && mime != "image/webp") return bad;
  // Limits the base64 text, not the decoded picture.
  if (data.size() > 524291) return bad;
  if (!records::base64Alphabet(data)) return bad;
  view["mime"] = mime;
  view["data"] = data;
  return view;
}

base::Result<base::ojson> account_avatar(AppHandle& app) {
  auto out = run_sidecar(app, {"auth", "avatar", "--format=json"}, kSidecarDeadline, kAvatarOutputCap);
  if (!out) return out.error();
  if (out->exit_code != 0) return commandError("unavailable");
  return read_account_avatar(out->stdout_);
}

}  // namespace tollvane::desktop
