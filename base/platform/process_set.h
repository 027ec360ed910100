// The processes that one piece of work started (a benchmark run's agents and
// graders and everything they start), found again wherever they went. A
// process that starts a session of its own and whose parent then ends (a
// daemon: `setsid cmd &`, a double fork) has left its parent's tree and
// process group, so neither a walk of parent links nor a signal to the group
// reaches it any more; a set still does.
//
// A child joins a set when it is started with the set in its options
// (SpawnOptions::processSet).
//
// On Linux a set is a mark: its id, in the variable TOLLVANE_PROCESS_SET of
// each member's environment, which everything a member starts inherits. A
// sweep of this user's processes reads their environments and ends the
// marked ones together with their descendants (so a member's child that
// cleared its environment still goes while its parent is there). A process
// that clears its environment and then leaves its parent is not found.
//
// On Windows a set is a job object, created with JOB_OBJECT_LIMIT_KILL_ON_
// JOB_CLOSE and no breakaway: a member is started suspended, assigned to the
// job and then resumed, so that it and every process it starts belong to the
// job whatever they do; stop() terminates the job, and when the owning
// process is killed the system closes its handle, which ends every member,
// so a later start finds nothing left (stopAbandonedProcessSet does nothing
// there). Not written yet: that build has no implementation of this.
#pragma once

#include <chrono>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tollvane::platform {

// The variable that carries a set's id in its members' environments.
inline constexpr std::string_view kProcessSetVariable = "TOLLVANE_PROCESS_SET";

// A process as a sweep lists it: its id, its parent's, and when it started
// (in clock ticks after boot: a process that took an id later has another).
struct SweptProcess {
  int pid = 0;
  int ppid = 0;
  std::uint64_t started = 0;
};
using SweepListing = std::function<std::vector<SweptProcess>()>;
// The system's processes, in increasing pid order, as a sweep lists them.
// A sweep looks at each process again once it holds it (a pidfd): the
// listing is out of date by then, and the id may have passed to another.
std::vector<SweptProcess> sweepListing();

class ProcessSet {
 public:
  // A set under this id, which nothing else running may use. Makes this
  // process the one its descendants' orphans are handed to (adoptOrphans).
  explicit ProcessSet(std::string id);
  // Ends the members that are left, as closing the job does on Windows.
  ~ProcessSet();
  ProcessSet(const ProcessSet&) = delete;
  ProcessSet& operator=(const ProcessSet&) = delete;

  const std::string& id() const { return id_; }
  // Ends every member that is still running: they are frozen as they are
  // found, until a look finds no new one, and then killed; the orphans this
  // process was handed among them are reaped. Members started later join
  // the set as before. `listing` is how the processes are listed (a test
  // gives one that is out of date).
  void stop(const SweepListing& listing = sweepListing) const;

 private:
  std::string id_;
};

// Ends what is left of a set whose owner has gone (an app killed mid-run),
// as stop() would.
void stopAbandonedProcessSet(std::string_view id);

// The processes of this user, this one excepted, whose environment holds
// `name` with exactly `value`, in increasing pid order.
std::vector<int> processesWithEnv(std::string_view name, std::string_view value);

// Makes this process, for as long as it lives, the one its descendants'
// orphans are handed to instead of the system's first process (Linux:
// PR_SET_CHILD_SUBREAPER), so that a daemon a child leaves stays below this
// process; from then on the orphans it is handed are reaped as they end (a
// thread of its own waits for them), never a child it started itself. True
// once this holds; false where the system has no such role.
bool adoptOrphans();

// Reaps the orphans this process was handed that have ended: zombie children
// that spawn() did not start. One in this process's own group and session
// may be another library's child (a toolkit's helper), which that library
// reaps: it is left for `libraryGrace` from when it was first seen ended,
// and reaped after it (an orphan of a child started in this group, such as
// a program a browser opener left, ends there too). Gives how many it
// reaped.
inline constexpr std::chrono::milliseconds kLibraryReapGrace{30000};
std::size_t reapAdoptedOrphans(std::chrono::milliseconds libraryGrace = kLibraryReapGrace);

}  // namespace tollvane::platform
