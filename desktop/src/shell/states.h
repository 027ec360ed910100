// The managed state objects: created once before the window exists, alive
// for the whole process, each guarding itself, and handed by the dispatcher
// to the command bodies that take them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/platform/process.h"
#include "desktop/src/benchmark/run_state.h"
#include "desktop/src/menu_bar/spend_snapshot.h"
#include "desktop/src/shell/guarded.h"
#include "desktop/src/sidecar/process.h"
#include "desktop/src/targets/catalogue.h"
#include "desktop/src/update/updater_state.h"

namespace tollvane::desktop {

// A lock with one permit that waiting tasks queue for.
class OnePermit {
 public:
  void acquire() {
    std::unique_lock l(m_);
    cv_.wait(l, [&] { return free_; });
    free_ = false;
  }
  bool tryAcquire() {
    std::lock_guard l(m_);
    if (!free_) return false;
    free_ = false;
    return true;
  }
  void release() {
    {
      std::lock_guard l(m_);
      free_ = true;
    }
    cv_.notify_one();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool free_ = true;
};

// The running sign-in child and the attempt it belongs to.
struct LoginProcess {
  SidecarChild child;
  std::uint64_t generation = 0;
};

// The app's one record of sign-in state. The login slot holds at most one
// running sign-in; `login_generation` numbers the start attempts and
// `logout_generation` counts sign-outs (twice each) so that work overlapping
// one can notice it; `signed_in` is the last status that no sign-out
// overtook, written only under `lock`.
struct AuthState {
  Guarded<std::optional<LoginProcess>> login;
  std::atomic<std::uint64_t> login_generation{0};
  std::atomic<std::uint64_t> logout_generation{0};
  std::atomic<bool> signed_in{false};
  // A sign-out that an earlier run left unfinished is being finished at
  // start: a status query waits for it.
  std::atomic<bool> finishing_sign_out{false};
  // Serialises sign-out, the storing of a status and the benchmark upload.
  OnePermit lock;
};

struct DiagnosticChatState {
  OnePermit running;
};

struct MenuBarState {
  Guarded<MenuBarSpendSnapshot> snapshot{default_menu_bar_snapshot()};
};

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

// The six states, in the order start-up registers them, and the
// self-updater's, which its component commands take.
struct ManagedStates {
  AuthState auth;
  BenchmarkRuns benchmarkRuns;
  DiagnosticChatState diagnosticChat;
  MenuBarState menuBar;
  ProviderImportConsentState providerImportConsents;
  WebAgentState webAgents;
  UpdaterState updater;
};

}  // namespace tollvane::desktop
