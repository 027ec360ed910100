// Waiting for "the other side is now blocked on the lock" as an event: the
// kernel lists every byte-range lock request that is waiting in /proc/locks.
// A test that must show a caller does not get past a held lock waits for the
// caller's request to appear there, instead of sleeping and hoping the caller
// had time to try.
#pragma once

#include <chrono>
#include <filesystem>

namespace tollvane::testsupport {

// Whether some process or thread waits for a lock on the file at `path`.
bool hasLockWaiter(const std::filesystem::path& path);

// Waits (up to `timeout`) until one does; adds a test failure when none ever does.
bool waitForLockWaiter(const std::filesystem::path& path, std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace tollvane::testsupport
