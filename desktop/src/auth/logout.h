// Sign-out: stop a running login, mark the app signed out, clean up what the
// app left for the account, and have the client delete its credentials.
#pragma once

#include <functional>

#include "desktop/src/auth/status.h"

namespace tollvane::desktop {

// The clean-ups that sign-out runs around the client's `auth logout`; each
// answers whether it succeeded. The client-target part of the app installs
// its own; by default there is nothing to clean.
struct SignOutCleanups {
  std::function<bool()> retired_pending_import = [] { return true; };
  std::function<bool()> desktop_client_configs = [] { return true; };
};
SignOutCleanups& sign_out_cleanups();

base::Result<AuthStatusView> auth_logout(AppHandle& app, AuthState& state);

}  // namespace tollvane::desktop
