#include "cli/internal/credentiallock/credentiallock.h"

#include <memory>
#include <mutex>

#include "base/context.h"
#include "base/fs.h"
#include "base/gofmt.h"
#include "base/lock_holder.h"
#include "sdk/config/config.h"

namespace tollvane::credentiallock {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCredentialLockFile = "credentials.lock";
// How often a wait looks at its holder and its bounds.
constexpr std::chrono::milliseconds kCredentialWaitLooks{200};

std::string holderNamed(const std::optional<base::LockHolder>& h) { return h ? h->named() : "another process"; }

std::optional<base::LockHolder> credentialLockHolder(const fs::path& dir) {
  return base::lockHolderOf(dir / kCredentialLockFile);
}

std::string credentialWaitLine(const std::optional<base::LockHolder>& h) {
  if (!h) return kWaitingLine;
  return "waiting for " + holderNamed(h) +
         " to release the credentials lock (a sign-in in another window may be waiting for the browser) ...";
}

base::Result<Release> holdingCredentialLock(base::FileLock lock) {
  // Only for naming the holder to a waiter: the lock stands without it.
  (void)lock.recordHolder();
  struct Held {
    std::mutex mu;
    base::FileLock lock;
  };
  auto held = std::make_shared<Held>();
  held->lock = std::move(lock);
  return Release([held] {
    std::lock_guard<std::mutex> g(held->mu);
    held->lock.release();  // a second call finds nothing held
  });
}

// What a lock failure means in a folder that may be this process's to read
// only: there, nobody can change credentials.json, so no lock is needed.
base::Result<Release> credentialLockFailure(const base::Error& err, const fs::path& dir) {
  const bool refused = base::is(err, base::ErrPermission) || base::is(err, base::ErrReadOnly);
  if (refused && !base::canWriteIn(dir)) return Release([] {});
  return err;
}

}  // namespace

base::Result<Release> acquireBounded(const config::Store& store, const WaitBounds& bounds, const WaitNotice& onWait,
                                     std::stop_token stop) {
  auto dir = store.Dir();
  if (!dir) return dir.error();
  if (base::Error err = base::ensureDir(*dir, 0700)) return err;
  const fs::path path = *dir / kCredentialLockFile;
  auto lock = base::FileLock::tryAcquire(path);
  if (lock) return holdingCredentialLock(std::move(*lock));
  if (!base::is(lock.error(), base::ErrLockTimeout)) return credentialLockFailure(lock.error(), *dir);

  std::optional<base::LockHolder> holder = credentialLockHolder(*dir);
  if (onWait) onWait(credentialWaitLine(holder));
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  std::optional<clock::time_point> stoppedSince;
  bool stopped = false;
  auto keepWaiting = [&] {
    // The holder may change while this one waits: each look names the
    // current one.
    if (auto now = credentialLockHolder(*dir)) holder = now;
    const auto at = clock::now();
    if (holder && holder->stopped) {
      if (!stoppedSince) stoppedSince = at;
      if (at - *stoppedSince >= bounds.stopped) {
        stopped = true;
        return false;
      }
    } else {
      stoppedSince.reset();
    }
    return at - start < bounds.total;
  };
  lock = base::FileLock::acquireWatched(path, keepWaiting, kCredentialWaitLooks, std::move(stop));
  if (lock) return holdingCredentialLock(std::move(*lock));
  if (base::is(lock.error(), base::ErrLockTimeout))
    return base::lockWaitGaveUp("the credentials lock", holder, stopped, bounds.total,
                                "a sign-in may be waiting for the browser");
  return credentialLockFailure(lock.error(), *dir);
}

base::Result<Release> acquire(const config::Store& store, std::chrono::milliseconds timeout, const WaitNotice& onWait,
                              std::stop_token stop) {
  if (timeout.count() <= 0) return acquireBounded(store, WaitBounds{}, onWait, std::move(stop));
  auto got = acquireBounded(store, WaitBounds{.total = timeout, .stopped = timeout}, onWait, std::move(stop));
  if (got || !base::is(got.error(), base::ErrLockTimeout)) return got;
  // Callers (the desktop app reading `auth credential`) know a lock that was
  // not free in time by "i/o timeout"; who held it follows.
  return base::Error::Wrapf(got.error(), std::string(base::ErrLockTimeout.message()) + ": " + got.error().message());
}

}  // namespace tollvane::credentiallock
