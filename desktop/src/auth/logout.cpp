#include "desktop/src/auth/logout.h"

#include "desktop/src/auth/auth_state.h"
#include "desktop/src/sidecar/runner.h"

namespace tollvane::desktop {

namespace {

// The sign-out's work, under the lock, between the two steps of the
// generation count.
base::Result<AuthStatusView> sign_out_steps(AppHandle& app, AuthState& state) {
  const SignOutCleanups& cleanups = state.sign_out_cleanups;
  state.signed_in = false;
  cleanups.stop_web_agents();
  // Without the record a sign-out cut short is not finished later; it is
  // still done now.
  (void)cleanups.record_pending();
  const bool importCleaned = cleanups.retired_pending_import();
  const bool configsRemoved = cleanups.desktop_client_configs();
  auto run = run_sidecar(app, {"auth", "logout"}, kSidecarDeadline, kSidecarStdoutCap);
  const bool finished = run && run->exit_code == 0 && importCleaned && configsRemoved;
  if (finished) (void)cleanups.clear_pending();
  if (!run) return run.error();
  if (run->exit_code != 0) return commandError("unavailable");
  if (!configsRemoved || !importCleaned) return commandError("sign_out_incomplete");
  return AuthStatusView{};
}

}  // namespace

base::Result<AuthStatusView> auth_logout(AppHandle& app, AuthState& state) {
  // A running login stops at once, without an event, even while another
  // holder has the lock.
  if (auto taken = login_slot_take(state)) (void)taken->child.kill();
  AuthLock lock(state);
  ++state.logout_generation;
  auto answer = sign_out_steps(app, state);
  ++state.logout_generation;
  return answer;
}

bool begin_pending_sign_out(AuthState& state) {
  if (!state.sign_out_cleanups.pending()) return false;
  // Taken here, without waiting (nothing else runs yet), and held until the
  // finish: a status query the page sends meanwhile waits for the end.
  if (!state.lock.tryAcquire()) return false;
  state.finishing_sign_out = true;
  ++state.logout_generation;
  return true;
}

base::Result<AuthStatusView> finish_pending_sign_out(AppHandle& app, AuthState& state) {
  auto answer = sign_out_steps(app, state);
  ++state.logout_generation;
  state.finishing_sign_out = false;
  state.lock.release();
  return answer;
}

}  // namespace tollvane::desktop
