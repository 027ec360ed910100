// The process-local operation lock: one token behind a mutex. A waiter
// blocks until the token is back or its context ends, whichever comes first.
#include <condition_variable>
#include <mutex>

#include "cli/internal/computeruse/provider.h"

namespace tollvane::computeruse {

namespace {

class localOperationLocker : public OperationLocker, public std::enable_shared_from_this<localOperationLocker> {
 public:
  base::Result<ReleaseFunc> Lock(const base::Context& ctx) override {
    std::unique_lock lock(mu_);
    const auto tokenFree = [this] { return tokenIn_; };
    bool taken;
    if (ctx.deadline()) {
      taken = cv_.wait_until(lock, ctx.stopToken(), *ctx.deadline(), tokenFree);
    } else {
      taken = cv_.wait(lock, ctx.stopToken(), tokenFree);
    }
    if (!taken) {
      // The stop token or the deadline ended the wait; the context names which.
      base::Error err = ctx.err();
      return err ? err : base::Error(base::ErrCanceled);
    }
    tokenIn_ = false;
    // The release keeps the locker alive, so a lock may outlive its service.
    return ReleaseFunc([self = shared_from_this()] { self->giveBack(); });
  }

 private:
  void giveBack() {
    {
      std::lock_guard lock(mu_);
      tokenIn_ = true;
    }
    cv_.notify_one();
  }

  std::mutex mu_;
  std::condition_variable_any cv_;
  bool tokenIn_ = true;
};

}  // namespace

std::shared_ptr<OperationLocker> newLocalOperationLocker() { return std::make_shared<localOperationLocker>(); }

}  // namespace tollvane::computeruse
