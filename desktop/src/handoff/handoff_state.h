// The hand-off's states: the import consents given to the page, and the web
// agents the app started.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <unordered_map>

#include "base/platform/process.h"
#include "desktop/src/shell_core/guarded.h"
#include "desktop/src/targets/catalogue.h"

namespace tollvane::desktop {

// The one-use import consents the page was given and has not presented
// yet, by token; in memory only, at most 16.
struct ProviderImportConsentState {
  struct Consent {
    targets::ProviderImportClient client{};
    std::chrono::steady_clock::time_point deadline;
  };
  Guarded<std::unordered_map<std::string, Consent>> consents;
};

// The web agents this app started, by agent name, each the sidecar running
// the agent in a process group of its own. When the app quits (and when the
// state goes), every recorded group is stopped, so no agent is left holding
// its port.
struct WebAgentState {
  Guarded<std::map<std::string, platform::Child>> running;
  WebAgentState() = default;
  WebAgentState(const WebAgentState&) = delete;
  WebAgentState& operator=(const WebAgentState&) = delete;
  ~WebAgentState();
};

}  // namespace tollvane::desktop
