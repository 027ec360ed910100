#include "cli/internal/credentiallock/credentiallock.h"

#include <memory>
#include <mutex>

#include "base/fs.h"
#include "sdk/config/config.h"

namespace tollvane::credentiallock {

namespace fs = std::filesystem;

base::Result<Release> acquire(const config::Store& store, std::chrono::milliseconds timeout, const WaitNotice& onWait) {
  auto dir = store.Dir();
  if (!dir) return dir.error();
  if (base::Error err = base::ensureDir(*dir, 0700)) return err;
  std::optional<std::chrono::milliseconds> wait;
  if (timeout.count() > 0) wait = timeout;
  const fs::path path = *dir / "credentials.lock";
  auto lock = base::FileLock::tryAcquire(path);
  if (!lock && base::is(lock.error(), base::ErrLockTimeout)) {
    if (onWait) onWait();
    lock = base::FileLock::acquire(path, wait);
  }
  if (!lock) {
    const bool refused = base::is(lock.error(), base::ErrPermission) || base::is(lock.error(), base::ErrReadOnly);
    if (refused && !base::canWriteIn(*dir)) return Release([] {});
    return lock.error();
  }

  struct Held {
    std::mutex mu;
    base::FileLock lock;
  };
  auto held = std::make_shared<Held>();
  held->lock = std::move(*lock);
  return Release([held] {
    std::lock_guard<std::mutex> g(held->mu);
    held->lock.release();  // a second call finds nothing held
  });
}

}  // namespace tollvane::credentiallock
