// Catching the stop signals (Ctrl+C, the terminate signal, a hang-up) while
// the client waits for a child that shares its terminal: the client keeps
// running and is told of each signal, with where it came from, instead of
// being ended by it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/platform/process.h"
#include "base/result.h"

namespace tollvane::platform {

// The stop signals by their numbers, which are the same on every system.
inline constexpr int kSignalHangup = 1;
inline constexpr int kSignalInterrupt = 2;
inline constexpr int kSignalTerminate = 15;
// Not a stop signal: the one that cannot be caught, which ends a process at once.
inline constexpr int kSignalKill = 9;

// One caught signal and where it came from.
struct CaughtSignal {
  int number = 0;
  // The terminal sent it to its whole foreground group (Ctrl+C, a hang-up):
  // a child that shares the terminal got it too.
  bool fromTerminal = false;
  // The process that sent it with kill(), when one did; else 0.
  int sender = 0;
};

class InterruptCatcher {
 public:
  // Starts catching `signals` (by default the interrupt alone); at most
  // `capacity` undelivered signals are kept, later ones are dropped. A
  // hang-up this process ignores (nohup) stays ignored. One catcher at a
  // time.
  static base::Result<std::unique_ptr<InterruptCatcher>> start(std::size_t capacity = 8,
                                                               const std::vector<int>& signals = {kSignalInterrupt});
  ~InterruptCatcher();
  InterruptCatcher(const InterruptCatcher&) = delete;
  InterruptCatcher& operator=(const InterruptCatcher&) = delete;

  // Blocks until a signal arrives (its number) or stop() was called (nullopt).
  std::optional<int> next();
  // The signals caught so far that nothing has taken yet, without waiting.
  std::vector<CaughtSignal> takeCaught();
  // Restores the earlier handling and wakes next(). Idempotent.
  void stop();
  // Waits for the child to end (and reaps it) while handing each signal that
  // arrives meanwhile to `onSignal` on the calling thread, those caught just
  // before the end included; then stops.
  base::Result<ExitStatus> waitFor(Child& child, const std::function<void(int sig)>& onSignal);

  // A time by which a waited-for child must have ended; nullopt: no bound.
  using WaitLimit = std::optional<std::chrono::steady_clock::time_point>;
  // Waits as waitFor does, but the handler sees where each signal came from
  // and may bound the wait (the earliest time it gives counts): once that
  // time has passed with the child still running, the wait ends with nullopt
  // and the child is neither ended nor reaped. The catcher keeps catching
  // either way, until stop().
  base::Result<std::optional<ExitStatus>> waitUntil(Child& child,
                                                    const std::function<WaitLimit(const CaughtSignal&)>& onSignal);

 private:
  InterruptCatcher() = default;
  struct State;
  std::unique_ptr<State> s_;
};

// The signal's conventional short name ("interrupt", "terminated", "killed").
std::string signalName(int sig);

}  // namespace tollvane::platform
