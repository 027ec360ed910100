// Catching the interrupt signal (Ctrl+C) while the client waits for a child
// that shares its terminal: the client keeps running and is told of each
// interrupt instead of being ended by it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/platform/process.h"
#include "base/result.h"

namespace tollvane::platform {

class InterruptCatcher {
 public:
  // Starts catching the interrupt signal; at most `capacity` undelivered
  // signals are kept, later ones are dropped. One catcher at a time.
  static base::Result<std::unique_ptr<InterruptCatcher>> start(std::size_t capacity = 8);
  ~InterruptCatcher();
  InterruptCatcher(const InterruptCatcher&) = delete;
  InterruptCatcher& operator=(const InterruptCatcher&) = delete;

  // Blocks until a signal arrives (its number) or stop() was called (nullopt).
  std::optional<int> next();
  // Restores the default handling and wakes next(). Idempotent.
  void stop();
  // Waits for the child to end (and reaps it) while handing each signal that
  // arrives meanwhile to `onSignal` on the calling thread, those caught just
  // before the end included; then stops. Where the system can watch a
  // process through a descriptor both waits are one, on this thread; else a
  // thread of its own reads the signals while this one waits.
  base::Result<ExitStatus> waitFor(Child& child, const std::function<void(int sig)>& onSignal);

 private:
  InterruptCatcher() = default;
  struct State;
  std::unique_ptr<State> s_;
};

// The signal's conventional short name ("interrupt", "terminated", "killed").
std::string signalName(int sig);

}  // namespace tollvane::platform
