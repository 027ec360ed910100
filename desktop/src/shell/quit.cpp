#include "desktop/src/shell/quit.h"

#include "desktop/src/auth/auth_state.h"
#include "desktop/src/handoff/web_agent.h"

namespace tollvane::desktop {

void stop_at_quit(ManagedStates& states) {
  stop_web_agents(states.webAgents);
  states.terminalRuns.stop();
  if (auto login = login_slot_take(states.auth)) (void)login->child.kill();
}

SignOutCleanups app_sign_out_cleanups(ManagedStates& states, SignOutCleanups cleanups) {
  cleanups.stop_web_agents = [&states] { stop_web_agents(states.webAgents); };
  return cleanups;
}

}  // namespace tollvane::desktop
