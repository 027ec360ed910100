// A lock with one permit that waiting tasks queue for; the states that
// serialise their commands hold one.
#pragma once

#include <condition_variable>
#include <mutex>

namespace tollvane::desktop {

class OnePermit {
 public:
  void acquire() {
    std::unique_lock l(m_);
    cv_.wait(l, [&] { return free_; });
    free_ = false;
  }
  bool tryAcquire() {
    std::lock_guard l(m_);
    if (!free_) return false;
    free_ = false;
    return true;
  }
  void release() {
    {
      std::lock_guard l(m_);
      free_ = true;
    }
    cv_.notify_one();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool free_ = true;
};

}  // namespace tollvane::desktop
