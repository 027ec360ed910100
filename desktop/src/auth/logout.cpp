#include "desktop/src/auth/logout.h"

#include "desktop/src/auth/auth_state.h"
#include "desktop/src/sidecar/runner.h"

namespace tollvane::desktop {

SignOutCleanups& sign_out_cleanups() {
  static SignOutCleanups cleanups;
  return cleanups;
}

base::Result<AuthStatusView> auth_logout(AppHandle& app, AuthState& state) {
  // A running login stops at once, without an event, even while another
  // holder has the lock.
  if (auto taken = login_slot_take(state)) (void)taken->child.kill();
  base::Result<SidecarOutput> run = commandError("internal");
  bool importCleaned = false, configsRemoved = false;
  {
    AuthLock lock(state);
    ++state.logout_generation;
    state.signed_in = false;
    importCleaned = sign_out_cleanups().retired_pending_import();
    run = run_sidecar(app, {"auth", "logout"}, kSidecarDeadline, kSidecarStdoutCap);
    configsRemoved = sign_out_cleanups().desktop_client_configs();
    ++state.logout_generation;
  }
  if (!run) return run.error();
  if (run->exit_code != 0) return commandError("unavailable");
  if (!configsRemoved || !importCleaned) return commandError("unavailable");
  return AuthStatusView{};
}

}  // namespace tollvane::desktop
