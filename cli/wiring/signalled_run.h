// The run of the real program under the stop signals: Ctrl+C, the terminate
// signal and a hang-up stop the context's run instead of ending the process
// at once, so that every call the command makes ends with the cancelled
// error and the command releases its locks, removes what it was writing and
// restores the terminal on its way out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "base/platform/stop_signals.h"
#include "cli/app/context.h"

namespace tollvane::app {

// How long a stopped command has to end on its own. One blocked where
// nothing watches the stop (a line read from a pipe) is then ended with the
// status the signal gives, as the signal would have ended it.
inline constexpr std::chrono::milliseconds kStopGrace{1500};

class SignalledRun {
 public:
  // Gives `ctx` the run's stop for the life of this object. Without the
  // signals (they could not be caught) the context is left as it is and the
  // signals keep ending the process.
  explicit SignalledRun(Context& ctx, std::chrono::milliseconds grace = kStopGrace);
  ~SignalledRun();
  SignalledRun(const SignalledRun&) = delete;
  SignalledRun& operator=(const SignalledRun&) = delete;

  // The status the process ends with when the command's own is `status`: a
  // run that a stop signal ended with the interrupted status ends with 128 +
  // that signal, as a shell reports a program the signal ended (130 for
  // Ctrl+C, 143 for the terminate signal, 129 for a hang-up).
  int exitStatus(int status) const;

 private:
  Context& ctx_;
  const std::chrono::milliseconds grace_;
  std::stop_source source_;
  std::mutex mu_;
  std::condition_variable ended_;
  bool done_ = false;
  // Ends the process once the grace has passed after a stop.
  std::thread forcedEnd_;
  std::unique_ptr<platform::SignalStop> signals_;
  std::optional<std::stop_callback<std::function<void()>>> onSignal_;
};

}  // namespace tollvane::app
