// A latest-value cell with change notification: one sending end, any number
// of receiving ends. A receiver reads the current value at any time and can
// wait until a condition on the value holds, or until the sender is gone.
// The benchmark's cancel signal, a candidate's stop signal and its activity
// record are each one of these.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace tollvane::desktop::benchmark {

template <class T>
struct WatchCell {
  std::mutex m;
  std::condition_variable cv;
  T value;
  std::uint64_t version = 0;
  bool senderAlive = true;
  explicit WatchCell(T v) : value(std::move(v)) {}
};

template <class T>
class WatchReceiver {
 public:
  WatchReceiver() = default;
  explicit WatchReceiver(std::shared_ptr<WatchCell<T>> c) : c_(std::move(c)) {}

  // A copy of the current value, taken under the cell's lock.
  T get() const {
    std::lock_guard l(c_->m);
    return c_->value;
  }
  bool senderGone() const {
    std::lock_guard l(c_->m);
    return !c_->senderAlive;
  }

  enum class Wait { Holds, Closed, Timeout };
  // Waits until `pred(value)` holds (tested first, at once), the sender is
  // gone, or the deadline passes.
  template <class Pred>
  Wait waitUntil(Pred pred, std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock l(c_->m);
    for (;;) {
      if (pred(c_->value)) return Wait::Holds;
      if (!c_->senderAlive) return Wait::Closed;
      if (c_->cv.wait_until(l, deadline) == std::cv_status::timeout) {
        if (pred(c_->value)) return Wait::Holds;
        return c_->senderAlive ? Wait::Timeout : Wait::Closed;
      }
    }
  }

  // Makes every waiting receiver test its condition again, for a condition
  // that also reads state outside the cell; set that state before calling.
  void wake() const {
    { std::lock_guard l(c_->m); }
    c_->cv.notify_all();
  }

 private:
  std::shared_ptr<WatchCell<T>> c_;
};

template <class T>
class WatchSender {
 public:
  WatchSender() = default;
  explicit WatchSender(T initial) : c_(std::make_shared<WatchCell<T>>(std::move(initial))) {}
  WatchSender(WatchSender&& o) noexcept = default;
  WatchSender& operator=(WatchSender&& o) noexcept {
    if (this != &o) {
      close();
      c_ = std::move(o.c_);
    }
    return *this;
  }
  WatchSender(const WatchSender&) = delete;
  WatchSender& operator=(const WatchSender&) = delete;
  ~WatchSender() { close(); }

  WatchReceiver<T> subscribe() const { return WatchReceiver<T>(c_); }

  // Replaces the value and wakes every waiting receiver.
  void send(T v) {
    if (!c_) return;
    {
      std::lock_guard l(c_->m);
      c_->value = std::move(v);
      ++c_->version;
    }
    c_->cv.notify_all();
  }
  T get() const {
    std::lock_guard l(c_->m);
    return c_->value;
  }

  // Drops this end: receivers waiting for a change wake and see it gone.
  void close() {
    if (!c_) return;
    {
      std::lock_guard l(c_->m);
      c_->senderAlive = false;
    }
    c_->cv.notify_all();
    c_.reset();
  }

 private:
  std::shared_ptr<WatchCell<T>> c_;
};

// The run's cancel signal: false at the start, true once cancellation is
// asked for. A run whose sending end has gone counts as cancelled.
using CancelSender = WatchSender<bool>;
using CancelReceiver = WatchReceiver<bool>;

inline CancelSender new_cancel_signal() { return CancelSender(false); }

inline bool is_cancelled(const CancelReceiver& rx) { return rx.get(); }

// Waits until the run is cancelled (or its sender is gone) or the deadline
// passes; true when cancelled.
inline bool wait_for_cancel(const CancelReceiver& rx, std::chrono::steady_clock::time_point deadline) {
  return rx.waitUntil([](bool v) { return v; }, deadline) != CancelReceiver::Wait::Timeout;
}

}  // namespace tollvane::desktop::benchmark
