// The cancellation of a sign-in's waits: the interrupt and terminate signals
// while the flow runs, and the stop of the run it is part of.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "base/context.h"
#include "base/platform/stop_signals.h"

namespace tollvane::cmd {

class LoginCancel {
 public:
  explicit LoginCancel(const std::stop_token& run = {}) {
    if (auto s = platform::SignalStop::start(); s.ok()) {
      signals_ = std::move(*s);
      fromSignals_.emplace(signals_->token(), [this] { source_.request_stop(); });
    }
    fromRun_.emplace(run, [this] { source_.request_stop(); });
  }
  base::Context context() const { return base::Context::Background().withStop(source_.get_token()); }
  std::stop_token token() const { return source_.get_token(); }

 private:
  std::stop_source source_;
  std::unique_ptr<platform::SignalStop> signals_;
  std::optional<std::stop_callback<std::function<void()>>> fromSignals_;
  std::optional<std::stop_callback<std::function<void()>>> fromRun_;
};

}  // namespace tollvane::cmd
