/*
 * Carries a stop token and a deadline by value and turns them into errors. The with* methods
 * change a copy, and err() serves both done() and the start of sleepFor(), reporting a stop ahead
 * of a passed deadline.
 */
#include "base/context.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace tollvane::base {

const Sentinel ErrCanceled{"context canceled"};
const Sentinel ErrDeadlineExceeded{"context deadline exceeded"};

Context Context::withStop(std::stop_token token) const {
  Context c = *this;
  c.stop_ = std::move(token);
  return c;
}

Context Context::withDeadline(Clock::time_point at) const {
  Context c = *this;
  if (!c.deadline_ || at < *c.deadline_) c.deadline_ = at;
  return c;
}

bool Context::done() const { return static_cast<bool>(err()); }

Error Context::err() const {
  if (stop_.stop_requested()) return ErrCanceled;
  if (deadline_ && Clock::now() >= *deadline_) return ErrDeadlineExceeded;
  return {};
}

Error Context::sleepFor(Clock::duration d) const {
  if (Error e = err()) return e;
  const auto now = Clock::now();
  // A wait longer than the clock can count ends at its last instant.
  const auto wakeAt = d > Clock::time_point::max() - now ? Clock::time_point::max() : now + d;
  const auto until = deadline_ ? std::min(wakeAt, *deadline_) : wakeAt;
  std::mutex mu;
  std::condition_variable_any cv;
  // Nothing notifies this local variable and the predicate stays false, so a spurious wakeup goes
  // back to waiting until the stop request or the clock ends it.
  std::unique_lock lock(mu);
  if (stop_.stop_possible()) {
    cv.wait_until(lock, stop_, until, [] { return false; });
  } else {
    cv.wait_until(lock, until, [] { return false; });
  }
  if (stop_.stop_requested()) return ErrCanceled;
  // A wait due exactly at the deadline counts as completed: with 3 s left, sleepFor(3 s) gives no
  // error and sleepFor(5 s) gives ErrDeadlineExceeded.
  if (deadline_ && until == *deadline_ && Clock::now() >= *deadline_ && wakeAt > *deadline_) return ErrDeadlineExceeded;
  return {};
}

}  // namespace tollvane::base
