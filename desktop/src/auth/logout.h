// Sign-out: stop a running login, mark the app signed out, clean up what the
// app left for the account, and have the client delete its credentials.
#pragma once

#include "desktop/src/auth/status.h"

namespace tollvane::desktop {

// The clean-ups are the state's own (`AuthState::sign_out_cleanups`).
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
