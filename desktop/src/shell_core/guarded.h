// A value behind a mutex that remembers a holder that failed while holding
// it: once a lock is left by an exception, every later lock reports the value
// as unusable instead of handing out what may be half-changed.
#pragma once

#include <exception>
#include <mutex>
#include <optional>

namespace tollvane::desktop {

template <class T>
class Guarded {
 public:
  explicit Guarded(T initial = T()) : value_(std::move(initial)) {}

  class Lock {
   public:
    Lock(Guarded& g) : g_(&g), lock_(g.mutex_), exceptions_(std::uncaught_exceptions()) {}
    Lock(Lock&& o) noexcept : g_(o.g_), lock_(std::move(o.lock_)), exceptions_(o.exceptions_) { o.g_ = nullptr; }
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
      if (g_ && std::uncaught_exceptions() > exceptions_) g_->failed_ = true;
    }
    T& operator*() { return g_->value_; }
    T* operator->() { return &g_->value_; }

   private:
    Guarded* g_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  // The locked value, or nothing when an earlier holder failed.
  std::optional<Lock> lock() {
    Lock l(*this);
    if (failed_) return std::nullopt;
    return l;
  }

 private:
  std::mutex mutex_;
  bool failed_ = false;
  T value_;
};

}  // namespace tollvane::desktop
