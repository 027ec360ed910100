// The tree stop on Linux. Killing the child's process group misses the
// descendants that started a session (or group) of their own, so the
// descendants are also found through their parent links in /proc. The tree
// is frozen first (SIGSTOP) and scanned until no new member shows up, so a
// process cannot escape by starting a child between the scan and the kill;
// then every member gets SIGKILL.
#include <signal.h>

#include <map>
#include <set>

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
void reapKilledMembers(const std::set<int>& killed) {
  constexpr std::chrono::seconds kWait{2};
  std::vector<posix::Killed> list;
  for (int pid : killed) list.push_back({pid, -1});
  posix::reapKilled(list, kWait);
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
  reapKilledMembers(frozen);
}

void killTree(Child& child) {
  const int pid = child.pid();
  // Freeze the group at once, then each descendant outside it as it is found.
  (void)child.signal(SIGSTOP, true);
  std::set<int> frozen;
  for (int round = 0; round < 16; ++round) {
    bool found = false;
    for (int d : descendantPids(pid)) {
      if (!frozen.insert(d).second) continue;
      ::kill(d, SIGSTOP);
      found = true;
    }
    if (!found) break;
  }
  bool treeKilled = !child.signal(SIGKILL, true);
  for (int d : frozen) ::kill(d, SIGKILL);
  if (!treeKilled) (void)child.signal(SIGKILL, false);
  // A stopped process that got SIGKILL ends; wake any the kill missed.
  for (int d : frozen) ::kill(d, SIGCONT);
  reapKilledMembers(frozen);
}

void killGroup(Child& child) { (void)child.signal(SIGKILL, true); }

}  // namespace tollvane::platform
