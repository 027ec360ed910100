// Sign-in through the client's machine login: the child's JSON lines are
// checked one by one, their order enforced, the whole flow bounded by 15
// minutes, and each accepted step republished to the page as "auth://event".
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "desktop/src/auth/auth_state.h"
#include "desktop/src/shell_core/app.h"
#include "desktop/src/shell_core/runtime.h"
#include "desktop/src/sidecar/command_error.h"

namespace tollvane::desktop {

inline constexpr std::chrono::seconds kLoginDeadline{900};

struct AuthEvent {
  enum class Type { Verification, Authorized, Failed };
  Type type = Type::Failed;
  std::string verification_uri, user_code;  // Verification
  std::optional<std::string> username;      // Authorized
  std::string error_code;                   // Failed

  static AuthEvent failed(std::string code) {
    AuthEvent e;
    e.error_code = std::move(code);
    return e;
  }
};

base::Result<std::vector<std::string>> login_args(const std::optional<std::string>& apiBase);
base::Result<AuthEvent> read_login_event(std::string_view line);
base::ojson write_auth_event(const AuthEvent& event);

// Starts the login child and its forwarding task on `runtime`; null, or
// "invalid_request", "internal", "login_in_progress", "sidecar_missing",
// "sidecar_start". `deadline` is the flow's bound (15 minutes in the app).
base::Result<std::nullptr_t> auth_login_start(AppHandle& app, AuthState& state, Runtime& runtime,
                                              const std::optional<std::string>& apiBase,
                                              std::chrono::milliseconds deadline = kLoginDeadline);
// Stops a running login ("cancelled" event); "sidecar_stop" when the kill fails.
base::Result<std::nullptr_t> auth_login_cancel(AppHandle& app, AuthState& state);

}  // namespace tollvane::desktop
