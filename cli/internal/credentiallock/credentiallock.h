// The lock across processes on "credentials.lock" in the configuration
// directory. Sign-in, sign-out, status, relay-key resolution and every change
// of the cached relay key hold it while they read, change and save
// credentials.json, so that one process never overwrites what another has
// just saved. The lock is one byte at offset 0, tied to the open file; the
// file itself stays empty and is never deleted.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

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

// Called once, before the wait, when another process holds the lock, with
// the line to show: who holds it, when that can be told.
using WaitNotice = std::function<void(std::string_view line)>;

// The line a command shows when it has to wait for the lock and cannot tell
// who holds it: the holder may be a sign-in waiting for the browser for
// minutes.
inline constexpr const char* kWaitingLine =
    "waiting for another tollvane process to release the credentials lock (a sign-in in another window may be "
    "waiting for the browser) ...";

// How long a wait without a timeout of its own lasts before it gives up and
// says who holds the lock: a sign-in waiting for the browser holds it for
// minutes, but no command waits for ever.
inline constexpr std::chrono::milliseconds kCredentialLockWait{std::chrono::minutes(2)};
// How long such a wait goes on while the holder is stopped (a suspended
// terminal job, a stop signal): it will not let go until someone resumes it.
inline constexpr std::chrono::milliseconds kStoppedHolderWait{std::chrono::seconds(10)};

struct WaitBounds {
  std::chrono::milliseconds total = kCredentialLockWait;
  std::chrono::milliseconds stopped = kStoppedHolderWait;
};

// Takes the lock of the store's folder. A positive timeout waits at most
// that long, and as long again for a stopped holder, and then gives the
// "i/o timeout" error (base::ErrLockTimeout) followed by the holder and what
// to do, as acquireBounded says them. A timeout of 0 or less waits within
// `WaitBounds{}`: see acquireBounded. `onWait` runs when the lock is busy,
// before the wait. A stop of `stop` (the command's) ends the wait at once
// with base::ErrCanceled.
// The configuration directory is created (0700) and the lock file (0600) when
// missing; those errors come back unchanged. A configuration folder this
// process cannot write to gives a release that holds nothing: no process of
// the user can change credentials.json there, so readers need no lock.
// The holder records its process id in the lock file while it holds the
// lock, so that others can name it.
base::Result<Release> acquire(const config::Store& store, std::chrono::milliseconds timeout,
                              const WaitNotice& onWait = {}, std::stop_token stop = {});

// Takes the lock, waiting for another holder at most `bounds.total`, and at
// most `bounds.stopped` while that holder is stopped. Giving up is an error
// (base::ErrLockTimeout along its chain) that names the holder, its command
// and what to do. A stop of `stop` ends the wait at once (base::ErrCanceled).
base::Result<Release> acquireBounded(const config::Store& store, const WaitBounds& bounds,
                                     const WaitNotice& onWait = {}, std::stop_token stop = {});

}  // namespace tollvane::credentiallock
