// Whether the user is signed in, as the command-line client's status record
// says: read strictly, and remembered in AuthState unless a sign-out began
// meanwhile.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "desktop/src/auth/auth_state.h"
#include "desktop/src/shell_core/app.h"
#include "desktop/src/sidecar/command_error.h"

namespace tollvane::desktop {

struct AuthStatusView {
  bool signed_in = false;
  std::optional<std::int64_t> user_id;  // stays on this side
  std::optional<std::string> username;
  std::optional<std::string> avatar_url;
  std::optional<std::string> api_base;
  std::optional<std::string> expires_at;

  // {"signed_in":…, "username", "avatar_url", "api_base", "expires_at"}, each
  // optional key only when present.
  base::ojson toJSON() const;
};

base::Result<AuthStatusView> read_auth_status(std::string_view bytes);
base::Result<AuthStatusView> query_auth_status(AppHandle& app);
base::Result<AuthStatusView> auth_status(AppHandle& app, AuthState& state);

// The status record's fields that the balance record shares with it, read
// with the same rules. `doc` has passed the reader's key and type checks.
struct StatusFields {
  std::optional<std::string> username, avatar_url, api_base, expires_at;
  std::optional<std::int64_t> user_id;
};
base::Result<StatusFields> read_signed_in_fields(const base::ojson& doc);

}  // namespace tollvane::desktop
