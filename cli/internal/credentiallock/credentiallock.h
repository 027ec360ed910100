// The lock across processes on "credentials.lock" in the configuration
// directory. Sign-in, sign-out, status, relay-key resolution and every change
// of the cached relay key hold it while they read, change and save
// credentials.json, so that one process never overwrites what another has
// just saved. The lock is one byte at offset 0, tied to the open file; the
// file itself stays empty and is never deleted.
#pragma once

#include <chrono>
#include <functional>

#include "base/result.h"
#include "sdk/config/config.h"

namespace tollvane::credentiallock {

// How long `auth credential` waits before it gives up ("i/o timeout").
inline constexpr std::chrono::milliseconds CredentialCommandWait{5000};

// Unlocks and closes the lock file. Runs at most once however often (and from
// however many copies) it is called.
using Release = std::function<void()>;

// Holds a taken lock for the rest of a scope and releases it on every way
// out (release() may run it earlier).
struct LockScope {
  Release r;
  void release() {
    if (r) r();
  }
  ~LockScope() { release(); }
};

// Takes the lock of the store's folder. A timeout of 0 or less waits as long as it takes; a positive
// one polls every 50 ms and gives the "i/o timeout" error (base::ErrLockTimeout)
// once it has passed. The configuration directory is created (0700) and the
// lock file (0600) when missing; those errors come back unchanged.
base::Result<Release> acquire(const config::Store& store, std::chrono::milliseconds timeout);

}  // namespace tollvane::credentiallock
