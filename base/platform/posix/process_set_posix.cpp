// Process sets on Linux: a mark in each member's environment, found again by
// reading the environments of this user's processes; this process as the
// reaper of its descendants' orphans (PR_SET_CHILD_SUBREAPER), with a thread
// that reaps the orphans it is handed. Members are signalled through pidfds
// where the system has them, so that a signal never reaches a process that
// took the id of a member that has gone.
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "base/fs.h"
#include "base/platform/posix/own_children_posix.h"
#include "base/platform/process.h"
#include "base/platform/process_set.h"

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif
#ifndef SYS_pidfd_send_signal
#define SYS_pidfd_send_signal 424
#endif

namespace tollvane::platform {

namespace {

// A sweep gives up looking for new members after this many looks; each look
// freezes what it finds, so only a set that keeps growing faster than it is
// frozen could need more.
constexpr int kSweepRounds = 64;
// How long a sweep waits for the members it killed to end and be reaped.
constexpr auto kSweepReapWait = std::chrono::seconds(2);
// An environment larger than this is not read (the system's own limit on
// the arguments and environment of a program is far below it by default).
constexpr std::size_t kEnvironLimit = 16 << 20;

// What /proc/<pid>/stat says of a process: its state letter, parent,
// process group and session, and when it started (clock ticks after boot).
struct StatLine {
  char state = 0;
  int ppid = 0, pgrp = 0, session = 0;
  std::uint64_t started = 0;
};

std::optional<StatLine> statLine(int pid) {
  auto text = base::readFile("/proc/" + std::to_string(pid) + "/stat", 1 << 16);
  if (!text) return std::nullopt;
  // The command name in parentheses may itself hold blanks and parentheses.
  auto close = text->rfind(')');
  if (close == std::string::npos || close + 4 > text->size()) return std::nullopt;
  StatLine s;
  s.state = (*text)[close + 2];
  const char* p = text->c_str() + close + 4;
  char* end = nullptr;
  s.ppid = static_cast<int>(std::strtol(p, &end, 10));
  s.pgrp = static_cast<int>(std::strtol(end, &end, 10));
  s.session = static_cast<int>(std::strtol(end, &end, 10));
  // The start is the 22nd field; the session was the 6th.
  for (int field = 7; field < 22; ++field) (void)std::strtoll(end, &end, 10);
  s.started = std::strtoull(end, nullptr, 10);
  return s;
}

bool ownedByThisUser(int pid) {
  struct stat st {};
  return ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 && st.st_uid == ::geteuid();
}

// Whether the environment the process was started with holds `entry`
// ("NAME=value") as one of its entries.
bool environHolds(int pid, std::string_view entry) {
  auto text = base::readFile("/proc/" + std::to_string(pid) + "/environ", kEnvironLimit);
  if (!text) return false;
  std::string_view rest(*text);
  while (!rest.empty()) {
    const auto nul = rest.find('\0');
    if (rest.substr(0, nul) == entry) return true;
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  return false;
}

void sweep(std::string_view id, const SweepListing& listing) {
  const std::string entry = std::string(kProcessSetVariable) + "=" + std::string(id);
  const int self = currentPid();
  std::map<int, int> frozen;  // pid -> pidfd, -1 when none
  // Frozen as found: a frozen member starts nothing, so the looks end once
  // one finds no new member. A member's child counts whatever its own
  // environment holds.
  for (int round = 0; round < kSweepRounds; ++round) {
    bool found = false;
    for (const auto& p : listing()) {
      if (p.pid == self || p.pid <= 1 || frozen.contains(p.pid)) continue;
      if (!frozen.contains(p.ppid) && !ownedByThisUser(p.pid)) continue;
      // The pidfd is taken before the process is looked at again, and what
      // it is taken for is decided by that look alone: the process under the
      // id must be the listed one still (the same start), not one that took
      // the id since, and be a member's child now or carry the mark. So the
      // signals never reach a process that only took the id of one.
      const int fd = posix::openPidfd(p.pid);
      const auto now = statLine(p.pid);
      const bool member = now && now->started == p.started &&
                          (frozen.contains(now->ppid) || (ownedByThisUser(p.pid) && environHolds(p.pid, entry)));
      if (!member) {
        if (fd >= 0) ::close(fd);
        continue;
      }
      posix::signalHeld({p.pid, fd}, SIGSTOP);
      frozen.emplace(p.pid, fd);
      found = true;
    }
    if (!found) break;
  }
  std::vector<posix::Killed> killed;
  for (const auto& [pid, fd] : frozen) {
    posix::signalHeld({pid, fd}, SIGKILL);
    killed.push_back({pid, fd});
  }
  // A stopped process that got SIGKILL ends; wake any the kill missed.
  for (const auto& [pid, fd] : frozen) posix::signalHeld({pid, fd}, SIGCONT);
  // Members whose parent was killed too are handed to this process as they
  // end, as are those an earlier stop of their tree killed.
  posix::reapKilled(killed, kSweepReapWait);
  for (const auto& [pid, fd] : frozen)
    if (fd >= 0) ::close(fd);
}

// The reaper of the orphans this process is handed: it sleeps until a child
// of this process has ended and reaps the orphans among the ended ones.
// While only a child that its owner reaps (a Child's, another library's)
// waits, it looks again after a pause that grows to two seconds.
[[noreturn]] void reapOrphansForever() {
  constexpr std::chrono::milliseconds kFirstPause{100}, kLongestPause{2000};
  auto pause = kFirstPause;
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_ALL, 0, &info, WEXITED | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      // No child at all: one may be handed over later.
      std::this_thread::sleep_for(std::chrono::seconds(1));
      continue;
    }
    if (reapAdoptedOrphans() > 0) {
      pause = kFirstPause;
      continue;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, kLongestPause);
  }
}

}  // namespace

std::vector<SweptProcess> sweepListing() {
  std::vector<SweptProcess> out;
  for (int pid : listProcessIds())
    if (auto st = statLine(pid)) out.push_back({pid, st->ppid, st->started});
  return out;
}

ProcessSet::ProcessSet(std::string id) : id_(std::move(id)) { (void)adoptOrphans(); }

ProcessSet::~ProcessSet() { stop(); }

void ProcessSet::stop(const SweepListing& listing) const { sweep(id_, listing); }

void stopAbandonedProcessSet(std::string_view id) {
  if (!id.empty()) sweep(id, sweepListing);
}

std::vector<int> processesWithEnv(std::string_view name, std::string_view value) {
  const std::string entry = std::string(name) + "=" + std::string(value);
  const int self = currentPid();
  std::vector<int> out;
  for (int pid : listProcessIds())
    if (pid != self && ownedByThisUser(pid) && environHolds(pid, entry)) out.push_back(pid);
  return out;
}

bool adoptOrphans() {
  static std::once_flag once;
  static bool adopted = false;
  std::call_once(once, [] {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return;
    adopted = true;
    try {
      std::thread(reapOrphansForever).detach();
    } catch (...) {
      // No thread to spare: orphans are reaped by the sweeps only.
    }
  });
  return adopted;
}

std::size_t reapAdoptedOrphans(std::chrono::milliseconds libraryGrace) {
  // When each ended child of this group and session was first seen, kept
  // for as long as it stays so.
  static std::map<int, std::chrono::steady_clock::time_point> firstSeen;
  std::size_t reaped = 0;
  const int self = currentPid();
  const int ownGroup = static_cast<int>(::getpgrp()), ownSession = static_cast<int>(::getsid(0));
  // The processes are looked at without the lock, which spawn() takes: a
  // child it starts is among its own before the lock is let go, and whether
  // a pid is is asked under the lock.
  struct Ended {
    int pid;
    bool inOwnGroup;
  };
  std::vector<Ended> ended;
  for (int pid : listProcessIds()) {
    auto st = statLine(pid);
    if (st && st->ppid == self && st->state == 'Z')
      ended.push_back({pid, st->pgrp == ownGroup && st->session == ownSession});
  }
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard l(posix::ownChildrenLock());
  std::map<int, std::chrono::steady_clock::time_point> stillSeen;
  for (const auto& [pid, inOwnGroup] : ended) {
    if (posix::ownChildren().contains(pid)) continue;
    // Another library's children share this process's group and session:
    // theirs to reap, unless they are left long past their end.
    if (inOwnGroup) {
      auto seen = firstSeen.find(pid);
      const auto since = seen == firstSeen.end() ? now : seen->second;
      if (now - since < libraryGrace) {
        stillSeen.emplace(pid, since);
        continue;
      }
    }
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) ++reaped;
  }
  firstSeen.swap(stillSeen);
  return reaped;
}

namespace posix {

namespace {

// Whether the process behind a pidfd has ended (it may still be a zombie).
bool pidfdEnded(int pidfd) {
  pollfd p{pidfd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

// Reaps a killed process that was handed to this process and has ended.
// Called with ownChildrenLock() held.
void reapHandedLocked(int pid, int self) {
  if (ownChildren().contains(pid)) return;
  auto st = statLine(pid);
  if (!st || st->ppid != self || st->state != 'Z') return;
  int status = 0;
  (void)::waitpid(pid, &status, WNOHANG);
}

// Whether a killed process still needs waiting for: it runs, or it is a
// zombie this process must reap.
bool stillPending(const Killed& k, int self) {
  if (k.pidfd >= 0 && !pidfdEnded(k.pidfd)) return true;
  auto st = statLine(k.pid);
  if (!st) return false;  // reaped
  // Without a pidfd, a running process under the id may be another's by
  // now; it is waited for all the same, within the limit.
  if (st->state != 'Z' && st->state != 'X') return k.pidfd < 0;
  if (st->ppid != self) return false;  // its parent reaps it
  std::lock_guard l(ownChildrenLock());
  return !ownChildren().contains(k.pid);
}

}  // namespace

int openPidfd(int pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

void signalHeld(const Killed& process, int sig) {
  if (process.pidfd >= 0) {
    if (::syscall(SYS_pidfd_send_signal, process.pidfd, sig, nullptr, 0) == 0 || errno == ESRCH) return;
  }
  ::kill(process.pid, sig);
}

void reapKilled(const std::vector<Killed>& killed, std::chrono::milliseconds limit) {
  const int self = currentPid();
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    reapAdoptedOrphans();
    {
      std::lock_guard l(ownChildrenLock());
      for (const auto& k : killed)
        if (k.pidfd < 0 || pidfdEnded(k.pidfd)) reapHandedLocked(k.pid, self);
    }
    bool pending = false;
    for (const auto& k : killed) pending = pending || stillPending(k, self);
    if (!pending || std::chrono::steady_clock::now() >= until) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace posix

}  // namespace tollvane::platform
