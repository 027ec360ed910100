/*
 * Ends what the managed states keep running at quit, on loss of the page and at sign-out; the
 * first two share the sign-in stop.
 */
#include "desktop/src/shell/quit.h"

#include "desktop/src/auth/auth_state.h"
#include "desktop/src/benchmark/run_state.h"
#include "desktop/src/handoff/web_agent.h"

namespace tollvane::desktop {

namespace {

void stopWaitingSignIn(AuthState& auth) {
  if (auto login = login_slot_take(auth)) (void)login->child.kill();
}

}  // namespace

void stop_at_quit(ManagedStates& states) {
  stop_web_agents(states.webAgents);
  states.terminalRuns.stop();
  stopWaitingSignIn(states.auth);
}

void stop_for_lost_page(ManagedStates& states) {
  stopWaitingSignIn(states.auth);
  benchmark::cancel_run(states.benchmarkRuns);
}

SignOutCleanups app_sign_out_cleanups(ManagedStates& states, SignOutCleanups cleanups) {
  // Replaces any stop already set. states is held by reference, so it must outlive the returned
  // clean-ups.
  cleanups.stop_web_agents = [&states] { stop_web_agents(states.webAgents); };
  return cleanups;
}

}  // namespace tollvane::desktop
