// Process sets: daemons that left their parent's tree and group (a setsid
// child, a double fork) are found by their set and ended; a member's child
// that cleared its environment goes with its parent; nothing outside the set
// is touched. And the reaper of adopted orphans, in a process of its own:
// orphans it is handed are reaped, never a child that spawn() or anything
// else in the process started.
#include "base/platform/process_set.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

#include "base/fs.h"
#include "base/platform/process.h"
#include "base/strings.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace tollvane::platform {
namespace {

using namespace std::chrono_literals;
using testsupport::TempDir;

// The pids listed one per line in `file`, once it holds `n` of them.
std::vector<int> pidLines(const std::filesystem::path& file, std::size_t n) {
  std::vector<int> out;
  testsupport::waitUntil(
      [&] {
        out.clear();
        std::ifstream f(file);
        std::string line;
        while (std::getline(f, line))
          if (!line.empty()) out.push_back(std::stoi(line));
        return out.size() >= n;
      },
      10s);
  return out;
}

int parentOf(int pid) {
  for (const auto& p : listProcessLinks())
    if (p.pid == pid) return p.ppid;
  return 0;
}

// Started with TV_TEST_ORPHAN_MODE set to a folder, this test binary takes
// the reaper's role and checks, in this process of its own, what it reaps;
// it ends with the number of failed checks, each told on standard error.
struct OrphanMode {
  int failures = 0;
  void check(bool ok, const char* what) {
    if (ok) return;
    ++failures;
    std::cerr << "failed: " << what << "\n";
  }
  OrphanMode() {
    const char* folder = std::getenv("TV_TEST_ORPHAN_MODE");
    if (!folder) return;
    const std::string pids = std::string(folder) + "/orphan";
    check(adoptOrphans(), "the role is taken");
    check(adoptOrphans(), "taking it again holds");
    // A child of spawn() and one forked behind its back (as a toolkit's
    // helper would be) end at once; neither is the reaper's.
    SpawnOptions o;
    o.argv = {"/bin/sh", "-c", "exit 3"};
    auto own = spawn(o);
    const pid_t foreign = ::fork();
    if (foreign == 0) _exit(5);
    // A daemon: its parent ends at once, and it is handed to this process.
    o.argv = {"/bin/sh", "-c",
              "setsid sh -c 'echo $$ > " + pids + "; exec sleep 2' & while [ ! -s " + pids + " ]; do sleep 0.01; done"};
    auto parent = spawn(o);
    check(own.ok() && parent.ok() && foreign > 0, "the children start");
    if (!own.ok() || !parent.ok() || foreign <= 0) _exit(failures);
    (void)parent->wait();
    const auto lines = pidLines(pids, 1);
    check(lines.size() == 1, "the daemon starts");
    if (lines.size() != 1) _exit(failures);
    const int orphan = lines[0];
    check(testsupport::waitUntil([&] { return parentOf(orphan) == currentPid(); }, 5s), "the daemon is handed over");
    // It ends after two seconds; the reaper takes it, and leaves the others.
    check(testsupport::waitUntil([&] { return !base::exists("/proc/" + std::to_string(orphan)); }, 10s),
          "the orphan is reaped");
    std::this_thread::sleep_for(1500ms);  // a look of the reaper's after both others ended
    auto st = own->wait();
    check(st.ok() && st->code == 3, "spawn's child is left to its Child");
    int status = 0;
    check(::waitpid(foreign, &status, 0) == foreign && WIFEXITED(status) && WEXITSTATUS(status) == 5,
          "a child forked elsewhere is left to its parent");
    // An orphan in this group and session (what a child of spawn() left
    // running in the background) looks like such a child: it is left while
    // a library could still reap it, and reaped after that.
    const std::string inGroup = std::string(folder) + "/in-group";
    o.argv = {"/bin/sh", "-c", "sleep 0.2 & echo $! > " + inGroup};
    auto starter = spawn(o);
    check(starter.ok() && starter->wait().ok(), "the starter runs");
    const auto left = pidLines(inGroup, 1);
    check(left.size() == 1, "the background program starts");
    if (left.size() != 1) _exit(failures);
    const auto ended = [&] {
      auto text = base::readFile("/proc/" + std::to_string(left[0]) + "/stat", 4096);
      return text && text->find(") Z ") != std::string::npos;
    };
    check(testsupport::waitUntil(ended, 10s) && parentOf(left[0]) == currentPid(), "it ends handed over");
    std::this_thread::sleep_for(500ms);  // looks of the reaper's within the grace
    check(ended(), "it is left within the grace");
    check(reapAdoptedOrphans(0ms) == 1, "it is reaped after the grace");
    check(!base::exists("/proc/" + std::to_string(left[0])), "it is gone");
    _exit(failures);
  }
} orphanMode;

std::string selfExecutable() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

TEST(AdoptOrphans, OrphansAreReapedAndChildrenLeftToTheirOwners) {
  TempDir dir;
  SpawnOptions o;
  o.argv = {selfExecutable()};
  o.env = currentEnv();
  setEnv(*o.env, "TV_TEST_ORPHAN_MODE", dir.path().string());
  o.out = o.err = Stdio::Pipe;
  auto r = run(o, 60s);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->status.shellStatus(), 0) << r->err;
}

// A member that leaves two daemons and ends: one started a session of its
// own, the other came of a double fork, and neither is its descendant any
// more. Their pids go to `file`.
SpawnOptions daemonsOf(const std::filesystem::path& file, const ProcessSet& set) {
  SpawnOptions o;
  const std::string f = file.string();
  o.argv = {"/bin/sh", "-c",
            "setsid sh -c 'echo $$ >> " + f + "; exec sleep 600' </dev/null >/dev/null 2>&1 & " +
                "sh -c 'setsid sh -c \"sleep 600 </dev/null >/dev/null 2>&1 & echo \\$! >> " + f + "\" &'" +
                "; while [ \"$(cat " + f + " 2>/dev/null | wc -l)\" -lt 2 ]; do sleep 0.02; done"};
  o.in = Stdio::Null;
  o.processSet = &set;
  return o;
}

TEST(ProcessSet, DaemonsThatLeftTheTreeAreEndedAndOthersLeftAlone) {
  TempDir dir;
  // Outside the set: a sleeper of this test, and one that carries another
  // set's mark.
  SpawnOptions outsider;
  outsider.argv = {"/bin/sleep", "600"};
  auto plain = spawn(outsider);
  ProcessSet other("process-set-test-other");
  outsider.processSet = &other;
  auto marked = spawn(outsider);
  ASSERT_TRUE(plain.ok() && marked.ok());

  ProcessSet set("process-set-test-" + std::to_string(currentPid()));
  auto member = run(daemonsOf(dir / "pids", set));
  ASSERT_TRUE(member.ok()) << member.error().message();
  auto daemons = pidLines(dir / "pids", 2);
  ASSERT_EQ(daemons.size(), 2u);
  std::sort(daemons.begin(), daemons.end());
  // Both are out of the member's tree and group, and carry the mark.
  for (int pid : daemons) EXPECT_TRUE(isAlive(pid)) << pid;
  EXPECT_EQ(processesWithEnv(kProcessSetVariable, set.id()), daemons);
  EXPECT_EQ(processesWithEnv(kProcessSetVariable, other.id()), std::vector<int>{marked->pid()});

  set.stop();
  for (int pid : daemons) {
    EXPECT_FALSE(isAlive(pid)) << pid;
    // Handed to this process when their parents ended, and reaped by it.
    EXPECT_FALSE(base::exists("/proc/" + std::to_string(pid))) << pid;
  }
  EXPECT_TRUE(isAlive(plain->pid()));
  EXPECT_TRUE(isAlive(marked->pid()));
  // A Child of the set keeps its status for its own wait.
  EXPECT_EQ(member->status.code, 0);
  for (auto* c : {&*plain, &*marked}) {
    ASSERT_FALSE(c->kill());
    (void)c->wait();
  }
}

TEST(ProcessSet, AMembersChildThatClearedItsEnvironmentGoesWithIt) {
  TempDir dir;
  ProcessSet set("process-set-test-cleared-" + std::to_string(currentPid()));
  const std::string f = (dir / "pids").string();
  SpawnOptions o;
  o.argv = {"/bin/sh", "-c", "env -i /bin/sleep 600 & echo $! > " + f + "; wait"};
  o.processSet = &set;
  auto member = spawn(o);
  ASSERT_TRUE(member.ok());
  const auto child = pidLines(dir / "pids", 1);
  ASSERT_EQ(child.size(), 1u);
  // Once env has started the sleep with nothing of its environment.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        return processCommandLine(child[0]) == std::vector<std::string>{"/bin/sleep", "600"};
      },
      10s));
  EXPECT_EQ(processesWithEnv(kProcessSetVariable, set.id()), std::vector<int>{member->pid()});
  set.stop();
  EXPECT_FALSE(isAlive(child[0]));
  auto st = member->wait();
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st->signal, SIGKILL);
}

TEST(ProcessSet, APidThatPassedToAnotherProcessAfterTheListingIsLeftAlone) {
  // The listing says a process of this test was a member's child when it
  // was taken: what a sweep sees when that child ended and its id went to
  // another process before the sweep came to it. Looked at again, the
  // process under the id started at another time, or is no member's child
  // now: it is left running, and the member ends.
  const struct {
    const char* name;
    std::uint64_t startedLater;  // added to the listed start
  } cases[] = {
      {"another start", 1},
      {"another parent now", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessSet set("process-set-test-reused-" + std::to_string(currentPid()));
    SpawnOptions o;
    o.argv = {"/bin/sleep", "600"};
    o.processSet = &set;
    auto member = spawn(o);
    o.processSet = nullptr;
    auto other = spawn(o);
    ASSERT_TRUE(member.ok() && other.ok());
    const int memberPid = member->pid(), otherPid = other->pid();
    bool listed = false;
    set.stop([&] {
      auto all = sweepListing();
      for (auto& p : all) {
        if (p.pid != otherPid) continue;
        p.ppid = memberPid;
        p.started += c.startedLater;
        listed = true;
      }
      return all;
    });
    EXPECT_TRUE(listed);
    auto st = member->wait();
    ASSERT_TRUE(st.ok());
    EXPECT_EQ(st->signal, SIGKILL);
    EXPECT_TRUE(isAlive(otherPid));
    EXPECT_FALSE(processStopped(otherPid));
    ASSERT_FALSE(other->kill());
    (void)other->wait();
  }
}

TEST(ProcessSet, AnAbandonedSetIsEndedByItsIdAndDroppingASetEndsItsMembers) {
  TempDir dir;
  const std::string id = "process-set-test-abandoned-" + std::to_string(currentPid());
  std::vector<int> daemons;
  {
    auto set = std::make_unique<ProcessSet>(id);
    ASSERT_TRUE(run(daemonsOf(dir / "first", *set)).ok());
    daemons = pidLines(dir / "first", 2);
    ASSERT_EQ(daemons.size(), 2u);
    // What an app killed mid-run leaves: the members, and a later start
    // that knows the set's id only.
    stopAbandonedProcessSet(id);
    for (int pid : daemons) EXPECT_FALSE(isAlive(pid)) << pid;
    ASSERT_TRUE(run(daemonsOf(dir / "second", *set)).ok());
    daemons = pidLines(dir / "second", 2);
    ASSERT_EQ(daemons.size(), 2u);
  }
  for (int pid : daemons) EXPECT_FALSE(isAlive(pid)) << pid;
}

}  // namespace
}  // namespace tollvane::platform
