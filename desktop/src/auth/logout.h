// Sign-out: stop a running login, mark the app signed out, clean up what the
// app left for the account, and have the client delete its credentials.
#pragma once

#include <functional>

#include "desktop/src/auth/status.h"

namespace tollvane::desktop {

// What sign-out does around the client's `auth logout`; the client-target
// part of the app installs its own, and by default there is nothing to do.
// The clean-ups answer whether they succeeded.
struct SignOutCleanups {
  std::function<bool()> retired_pending_import = [] { return true; };
  std::function<bool()> desktop_client_configs = [] { return true; };
  // The record of a sign-out under way: written before anything is removed
  // and cleared once everything was, so that a sign-out cut short (the app
  // killed, a full disk, a file that could not be cleaned) is finished at
  // the next start. `record_pending` and `clear_pending` answer whether they
  // succeeded. `pending` answers only for the session the sign-out was
  // recorded for: a record that a newer sign-in (in a terminal) outdated is
  // dropped, and that sign-in stays.
  std::function<bool()> record_pending = [] { return true; };
  std::function<bool()> pending = [] { return false; };
  std::function<bool()> clear_pending = [] { return true; };
};
SignOutCleanups& sign_out_cleanups();

// The app's client configurations go first and the client's credentials
// last, so that a sign-out cut short leaves the user signed in rather than
// signed out with a relay key in some client's files. A clean-up that failed
// answers "sign_out_incomplete"; the sign-out stays recorded and is finished
// at the next start.
base::Result<AuthStatusView> auth_logout(AppHandle& app, AuthState& state);

// Start-up: whether a sign-out was recorded and not finished. When one was,
// the sign-out lock is taken (never waited for) and the app counts as
// signing out from here on: a status query waits for the end
// (`finishing_sign_out`). Then finish_pending_sign_out must follow, off the
// UI thread; it releases the lock.
bool begin_pending_sign_out(AuthState& state);
// Runs the recorded sign-out again; the answer as auth_logout's.
base::Result<AuthStatusView> finish_pending_sign_out(AppHandle& app, AuthState& state);

}  // namespace tollvane::desktop
