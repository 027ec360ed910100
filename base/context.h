// Cancellation context for calls that may wait: a stop token and an optional
// deadline, passed by value. Blocking work checks done() and ends with err();
// waits use sleepFor() so that a cancelled caller returns promptly.
#pragma once

#include <chrono>
#include <optional>
#include <stop_token>

#include "base/error.h"

namespace tollvane::base {

// "context canceled" / "context deadline exceeded", compared by identity.
extern const Sentinel ErrCanceled;
extern const Sentinel ErrDeadlineExceeded;

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  Context() = default;  // background: never cancelled, no deadline
  static Context Background() { return Context(); }

  // The same context with a stop token attached (replaces an earlier one).
  Context withStop(std::stop_token token) const;
  // The same context with a deadline no later than `at` (an earlier deadline stays).
  Context withDeadline(Clock::time_point at) const;
  Context withTimeout(Clock::duration d) const { return withDeadline(Clock::now() + d); }

  const std::stop_token& stopToken() const { return stop_; }
  const std::optional<Clock::time_point>& deadline() const { return deadline_; }

  // True once cancelled or past the deadline.
  bool done() const;
  // ErrCanceled, ErrDeadlineExceeded, or no error while still running.
  Error err() const;
  // Waits `d` or until the context ends, whichever comes first. Returns the
  // context's error when it ended first, else no error.
  Error sleepFor(Clock::duration d) const;

 private:
  std::stop_token stop_;
  std::optional<Clock::time_point> deadline_;
};

}  // namespace tollvane::base
