// A stop source that the interrupt (Ctrl+C), terminate and hang-up signals
// trigger: waits of a command (sign-in polling) end cleanly instead of the
// process being killed mid-way, so locks are released, temporaries removed
// and terminal modes restored.
#pragma once

#include <chrono>
#include <memory>
#include <stop_token>

#include "base/result.h"

namespace tollvane::platform {

class SignalStop {
 public:
  // Starts catching SIGINT, SIGTERM and SIGHUP; the previous handling comes
  // back when the last live one is destroyed. A hang-up this process was
  // started ignoring (nohup) stays ignored. They nest: the newest live one
  // alone sees the signals, then the one before it again, whatever order
  // they end in. Safe to start and end any number of times.
  static base::Result<std::unique_ptr<SignalStop>> start();
  ~SignalStop();
  SignalStop(const SignalStop&) = delete;
  SignalStop& operator=(const SignalStop&) = delete;

  // Stopped by the first signal (or by requestStop).
  std::stop_token token() const;
  void requestStop();
  // The signal that stopped it first; 0 while none has (requestStop alone
  // gives none).
  int signal() const;

 private:
  SignalStop() = default;
  struct State;
  std::unique_ptr<State> s_;
};

// Waits (at most `limit`) until every stop signal that a SignalStop caught so
// far has stopped it, its stop callbacks run. A signal is caught at once but
// turned into a stop on a thread of its own: whoever takes the signals over
// from a SignalStop calls this first, so that a signal that came just before
// is not lost between the two.
void settleStopSignals(std::chrono::milliseconds limit = std::chrono::seconds(1));

}  // namespace tollvane::platform
