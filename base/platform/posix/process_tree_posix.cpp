// The tree stop on Linux. Killing the child's process group misses the
// descendants that started a session (or group) of their own, so the
// descendants are also found through their parent links in /proc. The tree
// is frozen first (SIGSTOP) and scanned until no new member shows up, so a
// process cannot escape by starting a child between the scan and the kill;
// then every member gets SIGKILL. Members are signalled through pidfds where
// the system has them, each taken only once its parent link is seen again
// after the opening, so that a process that took the id of one that ended
// between the scan and the signal is never touched.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <unordered_set>

#include "base/platform/posix/own_children_posix.h"
#include "base/platform/process.h"
#include "base/platform/process_tree.h"

namespace tollvane::platform {

namespace {

std::multimap<int, int> childrenByParent() {
  std::multimap<int, int> m;
  for (const auto& p : listProcessLinks()) m.emplace(p.ppid, p.pid);
  return m;
}

std::vector<int> descendantsIn(const std::multimap<int, int>& byParent, int pid) {
  std::vector<int> out;
  std::set<int> seen{pid};
  std::vector<int> frontier{pid};
  while (!frontier.empty()) {
    std::vector<int> next;
    for (int p : frontier) {
      auto [b, e] = byParent.equal_range(p);
      for (auto it = b; it != e; ++it) {
        if (!seen.insert(it->second).second) continue;
        out.push_back(it->second);
        next.push_back(it->second);
      }
    }
    frontier = std::move(next);
  }
  return out;
}

// The descendants whose parent was killed with them are handed to this
// process when it is the reaper of orphans; they are reaped at once, not
// left as zombies until its reaper next looks.
void reapKilledMembers(const std::vector<posix::Killed>& killed) {
  constexpr std::chrono::seconds kWait{2};
  posix::reapKilled(killed, kWait);
}

// A member found under `parent` in a scan, taken hold of: a pidfd of it
// (-1 where the system has none), or nothing when the process under that id
// is no longer the one the scan saw (it ended, or its parent changed).
std::optional<posix::Killed> holdMember(int pid, int parent) {
  const int fd = posix::openPidfd(pid);
  if (fd < 0 && errno == ESRCH) return std::nullopt;  // it has ended
  // The parent is frozen, or this process: the link of the process the pidfd
  // holds can only change by its end, and a new process under a reused id
  // has another parent.
  if (parentPid(pid) != parent) {
    if (fd >= 0) ::close(fd);
    return std::nullopt;
  }
  return posix::Killed{pid, fd};
}

// Freezes the child, its process group (when it has one of its own) and the
// processes below it, and with `orphans` the orphans this process was
// handed and theirs, as they are found, then kills them all.
void freezeAndKill(Child& child, bool orphans) {
  const int self = currentPid();
  const int root = child.pid();
  // Its id stays its own until it is reaped: only then can its children be
  // told by their parent link.
  const bool rootHeld = !base::is(child.signal(SIGSTOP), ErrProcessDone);
  (void)child.signal(SIGSTOP, true);  // and its group, when it has one of its own
  std::unordered_set<int> ownOthers;
  if (orphans) {
    std::lock_guard l(posix::ownChildrenLock());
    ownOthers = posix::ownChildren();
  }
  const auto inTree = [&](const ProcessInfo& p, const std::map<int, posix::Killed>& frozen) {
    if (p.pid == self || p.pid == root || p.pid <= 1 || frozen.contains(p.pid)) return false;
    if (frozen.contains(p.ppid) || (rootHeld && p.ppid == root)) return true;
    return orphans && p.ppid == self && !ownOthers.contains(p.pid);
  };
  std::map<int, posix::Killed> frozen;
  for (int round = 0; round < 64; ++round) {
    bool found = false;
    for (const auto& p : listProcessLinks()) {
      if (!inTree(p, frozen)) continue;
      auto member = holdMember(p.pid, p.ppid);
      if (!member) continue;
      posix::signalHeld(*member, SIGSTOP);
      frozen.emplace(p.pid, *member);
      found = true;
    }
    if (!found) break;
  }
  if (rootHeld) {
    const bool groupKilled = !child.signal(SIGKILL, true);
    if (!groupKilled) (void)child.signal(SIGKILL, false);
  }
  std::vector<posix::Killed> killed;
  for (const auto& [pid, m] : frozen) {
    posix::signalHeld(m, SIGKILL);
    killed.push_back(m);
  }
  // A stopped process that got SIGKILL ends; wake any the kill missed.
  for (const auto& m : killed) posix::signalHeld(m, SIGCONT);
  reapKilledMembers(killed);
  for (const auto& m : killed)
    if (m.pidfd >= 0) ::close(m.pidfd);
}

}  // namespace

std::vector<int> descendantPids(int pid) { return descendantsIn(childrenByParent(), pid); }

void stopAbandonedGroup(int id, std::uint64_t leaderStart) {
  if (id <= 1) return;
  // A pid is not given out again while a group of that id has members: a
  // process under the leader's id that started at another time means the
  // group is gone, and that process is none of the run's.
  if (auto started = processStartTime(id); started && *started != leaderStart) return;
  const int self = currentPid();
  ::kill(-id, SIGSTOP);
  // The members, and their descendants that left the group, frozen as they
  // are found, until no new one shows up.
  std::set<int> frozen;
  for (int round = 0; round < 16; ++round) {
    const auto processes = listProcessLinks();
    std::multimap<int, int> byParent;
    for (const auto& p : processes) byParent.emplace(p.ppid, p.pid);
    bool found = false;
    for (const auto& p : processes) {
      if (p.pgid != id) continue;
      std::vector<int> tree = descendantsIn(byParent, p.pid);
      tree.push_back(p.pid);
      for (int x : tree) {
        if (x == self || !frozen.insert(x).second) continue;
        ::kill(x, SIGSTOP);
        found = true;
      }
    }
    if (!found) break;
  }
  ::kill(-id, SIGKILL);
  for (int x : frozen) ::kill(x, SIGKILL);
  for (int x : frozen) ::kill(x, SIGCONT);
  std::vector<posix::Killed> killed;
  for (int pid : frozen) killed.push_back({pid, -1});
  reapKilledMembers(killed);
}

void killTree(Child& child) { freezeAndKill(child, false); }

void endTreeAndOrphans(Child& child) { freezeAndKill(child, true); }

void killGroup(Child& child) { (void)child.signal(SIGKILL, true); }

}  // namespace tollvane::platform
