// A stop source that the interrupt (Ctrl+C) and terminate signals trigger:
// waits of a command (sign-in polling) end cleanly instead of the process
// being killed mid-way, so locks are released and terminal modes restored.
#pragma once

#include <memory>
#include <stop_token>

#include "base/result.h"

namespace tollvane::platform {

class SignalStop {
 public:
  // Starts catching SIGINT and SIGTERM; the previous handling comes back
  // when the last live one is destroyed. They nest: the newest live one
  // alone sees the signals, then the one before it again, whatever order
  // they end in. Safe to start and end any number of times.
  static base::Result<std::unique_ptr<SignalStop>> start();
  ~SignalStop();
  SignalStop(const SignalStop&) = delete;
  SignalStop& operator=(const SignalStop&) = delete;

  // Stopped by the first signal (or by requestStop).
  std::stop_token token() const;
  void requestStop();

 private:
  SignalStop() = default;
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace tollvane::platform
