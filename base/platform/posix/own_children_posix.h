// The children that spawn() started and that have not been reaped yet,
// shared by the POSIX files of base/platform: the reaper of adopted orphans
// leaves these to their Child, whose wait would otherwise find nothing.
#pragma once

#include <chrono>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace tollvane::platform::posix {

// Held by spawn() from the start of a child until its id is noted, and by
// the orphan reaper while it looks and reaps, so that a child that ends at
// once is never taken for an orphan.
std::mutex& ownChildrenLock();
// Guarded by ownChildrenLock().
std::unordered_set<int>& ownChildren();
// Notes that `pid` was reaped by its Child (or the background reaper).
void forgetOwnChild(int pid);

// A process that was just killed, with a pidfd of it when one was taken
// before (-1 when none).
struct Killed {
  int pid = 0;
  int pidfd = -1;
};
// A pidfd of the process, -1 where the system has none (errno ENOSYS) or it
// has ended (ESRCH).
int openPidfd(int pid);
// Signals the process through its pidfd when one was taken, else by its id.
void signalHeld(const Killed& process, int sig);
// Waits, for at most `limit`, until the killed processes have ended, and
// reaps those of them that were handed to this process (and the orphans it
// was handed besides); spawn()'s own children are left to their Child.
void reapKilled(const std::vector<Killed>& killed, std::chrono::milliseconds limit);

}  // namespace tollvane::platform::posix
