// The managed state objects: created once before the window exists, alive
// for the whole process, each guarding itself, and handed by the dispatcher
// to the command bodies that take them. Each concern declares its own state;
// the shell only assembles them.
#pragma once

#include "desktop/src/ai_diagnostics/chat_state.h"
#include "desktop/src/auth/auth_state.h"
#include "desktop/src/benchmark/run_state.h"
#include "desktop/src/handoff/handoff_state.h"
#include "desktop/src/launch/terminal_runs.h"
#include "desktop/src/menu_bar/menu_bar_state.h"
#include "desktop/src/update/updater_state.h"

namespace tollvane::desktop {

// The six states, in the order start-up registers them, the self-updater's,
// which its component commands take, and the watch on the terminal runs.
struct ManagedStates {
  AuthState auth;
  BenchmarkRuns benchmarkRuns;
  DiagnosticChatState diagnosticChat;
  MenuBarState menuBar;
  ProviderImportConsentState providerImportConsents;
  WebAgentState webAgents;
  UpdaterState updater;
  launch::TerminalRuns terminalRuns;
};

}  // namespace tollvane::desktop
