// Stopping a child together with everything it started. Ending a process
// group misses the descendants that started a session or group of their
// own, so they are also found through their parent links; the tree is
// frozen first and scanned until no new member shows up, so that no process
// escapes by starting a child between the scan and the kill.
#pragma once

#include <cstdint>
#include <vector>

#include "base/platform/process.h"

namespace tollvane::platform {

// The processes below `pid` found through their parent links, nearest first.
std::vector<int> descendantPids(int pid);

// Freezes and kills the child, its process group (when it was started with
// one of its own) and all its descendants, without reaping the child. Falls
// back to killing the child alone.
void killTree(Child& child);

// Ends a child and everything it started, for a process that took the
// role of the reaper of its descendants' orphans (adoptOrphans) before it
// started the child: the child, when it has not been reaped, with its
// descendants, and every orphan this process was handed (what the child left
// when it ended, a daemon that left its tree) with theirs. The other
// children spawn() started here, and theirs, are left. Frozen, killed and
// reaped as killTree does; the child itself is left to its Child to reap.
// Windows: the job object the child was started in is what holds its tree.
void endTreeAndOrphans(Child& child);

// Kills at once what is left in the child's own process group after the
// child ended.
void killGroup(Child& child);

// Stops a process group that a process that has gone started: its members
// and their descendants (those that left the group too), frozen first, then
// killed. Nothing when the group's id now names a process that started at
// another time than `leaderStart` (processStartTime): the group is gone then.
void stopAbandonedGroup(int id, std::uint64_t leaderStart);

}  // namespace tollvane::platform
