#include "cli/wiring/signalled_run.h"

#include <cstdlib>

#include "cli/app/exit_status.h"

namespace tollvane::app {

SignalledRun::SignalledRun(Context& ctx, std::chrono::milliseconds grace) : ctx_(ctx), grace_(grace) {
  auto signals = platform::SignalStop::start();
  if (!signals.ok()) return;
  signals_ = std::move(*signals);
  ctx_.stop = source_.get_token();
  // Runs on the signal watch's own thread, which has nothing else to do.
  onSignal_.emplace(signals_->token(), [this] {
    source_.request_stop();
    std::unique_lock lock(mu_);
    if (!ended_.wait_for(lock, grace_, [this] { return done_; })) std::_Exit(kInterruptedStatus);
  });
}

SignalledRun::~SignalledRun() {
  if (signals_ == nullptr) return;
  {
    std::lock_guard lock(mu_);
    done_ = true;
  }
  ended_.notify_all();
  onSignal_.reset();  // waits for a signal being handled
  signals_.reset();
  ctx_.stop = {};
}

}  // namespace tollvane::app
