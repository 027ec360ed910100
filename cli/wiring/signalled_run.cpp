#include "cli/wiring/signalled_run.h"

#include <cstdlib>

#include "cli/app/exit_status.h"

namespace tollvane::app {

SignalledRun::SignalledRun(Context& ctx, std::chrono::milliseconds grace) : ctx_(ctx), grace_(grace) {
  auto signals = platform::SignalStop::start();
  if (!signals.ok()) return;
  signals_ = std::move(*signals);
  ctx_.stop = source_.get_token();
  // Runs on the signal watch's own thread, which must not wait here: whoever
  // takes the signals over waits for it to have stopped the run.
  onSignal_.emplace(signals_->token(), [this] {
    source_.request_stop();
    const int sig = signals_->signal();
    const int status = sig != 0 ? 128 + sig : kInterruptedStatus;
    std::lock_guard lock(mu_);
    if (done_ || forcedEnd_.joinable()) return;
    forcedEnd_ = std::thread([this, status] {
      std::unique_lock lock(mu_);
      if (!ended_.wait_for(lock, grace_, [this] { return done_; })) std::_Exit(status);
    });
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
  if (forcedEnd_.joinable()) forcedEnd_.join();
  signals_.reset();
  ctx_.stop = {};
}

int SignalledRun::exitStatus(int status) const {
  if (status != kInterruptedStatus || signals_ == nullptr) return status;
  const int sig = signals_->signal();
  return sig != 0 ? 128 + sig : status;
}

}  // namespace tollvane::app
