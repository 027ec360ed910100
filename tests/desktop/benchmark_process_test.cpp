// The benchmark's process helpers against real processes and real git: the
// cancel signal, the tree stop (a grandchild that starts its own session
// included), the pipe readers and the private-index git runner.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>

#include "base/fs.h"
#include "base/platform/process.h"
#include "desktop/src/benchmark/git.h"
#include "desktop/src/benchmark/process.h"
#include "tests/desktop/benchmark_fixtures.h"
#include "tests/support/temp_dir.h"

namespace tollvane::desktop::benchmark {
namespace {

using namespace std::chrono_literals;
using testsupport::TempDir;

TEST(BenchmarkWatch, AWaitEndsWhenTheValueIsSetOrTheSenderIsGone) {
  {
    auto tx = new_cancel_signal();
    auto rx = tx.subscribe();
    // Nothing has been sent yet, so the wait runs to its deadline and reports false.
    EXPECT_FALSE(wait_for_cancel(rx, Clock::now() + 20ms));
    std::thread setter([&] {
      std::this_thread::sleep_for(50ms);
      tx.send(true);
    });
    EXPECT_TRUE(wait_for_cancel(rx, Clock::now() + 10s));
    setter.join();
    // The deadline has already come, so this passes only if the value is looked at before the
    // time.
    EXPECT_TRUE(wait_for_cancel(rx, Clock::now()));  // already set: at once
  }
  {
    // The sender sits behind a pointer so that the thread can destroy it while the receiver lives
    // on.
    auto tx = std::make_unique<CancelSender>(new_cancel_signal());
    auto rx = tx->subscribe();
    std::thread dropper([&] {
      std::this_thread::sleep_for(50ms);
      tx.reset();
    });
    EXPECT_TRUE(wait_for_cancel(rx, Clock::now() + 10s));  // a gone sender counts as cancelled
    dropper.join();
    // The value itself stays false when the sender goes. A caller that must tell a real cancel
    // from a lost sender has to look at get() and senderGone(), since the wait returns true for
    // both.
    EXPECT_FALSE(rx.get());
    EXPECT_TRUE(rx.senderGone());
  }
}

// Two sleeps hang below the root shell: one in a session of its own, one in the shell's session. A
// signal to the root's process group would miss the first, so the stop has to find it by descent.
TEST(BenchmarkProcess, TheTreeStopEndsAGrandchildThatStartedItsOwnSession) {
  TempDir dir;
  auto pids = dir / "pids";
  platform::SpawnOptions opt;
  // The inner shell writes its own pid and then execs sleep, which keeps that pid. Both writers
  // append, since they run side by side and either may come first.
  opt.argv = {"/bin/sh", "-c",
              "setsid sh -c 'echo $$ >> " + pids.string() + "; exec sleep 600' & sleep 600 & echo $! >> " +
                  pids.string() + "; wait"};
  opt.in = opt.out = opt.err = platform::Stdio::Null;
  auto child = TreeChild::spawn(opt);
  ASSERT_TRUE(child);
  auto found = testing::waitForLines(pids, 2);
  ASSERT_EQ(found.size(), 2u);
  int root = *child->id();
  // The descendants are read while the root still lives; once it is gone its children get another
  // parent and the link to this tree is lost.
  auto below = descendant_pids(root);
  for (int p : found) EXPECT_NE(std::find(below.begin(), below.end(), p), below.end()) << p;
  kill_process_tree(*child);
  EXPECT_TRUE(child->reaped());
  // The root is already reaped when the stop returns, but the processes below it are not children
  // of this test, so their end is waited for.
  for (int p : found) EXPECT_TRUE(testing::waitGone(p)) << "pid " << p << " survived";
}

TEST(BenchmarkProcess, ADroppedHandleStopsItsTree) {
  TempDir dir;
  auto pids = dir / "pids";
  // Declared outside the block so that the pid is still known after the handle has been destroyed.
  int grandchild = 0;
  {
    platform::SpawnOptions opt;
    // A background job of a script is not a group leader, so setsid execs sleep in place and $! is
    // the pid of the sleep itself.
    opt.argv = {"/bin/sh", "-c", "setsid sleep 600 & echo $! > " + pids.string() + "; wait"};
    opt.in = opt.out = opt.err = platform::Stdio::Null;
    auto child = TreeChild::spawn(opt);
    ASSERT_TRUE(child);
    auto found = testing::waitForLines(pids, 1);
    ASSERT_EQ(found.size(), 1u);
    grandchild = found[0];
  }
  EXPECT_TRUE(testing::waitGone(grandchild));
}

TEST(BenchmarkProcess, AChildThatHasEndedIsReapedAtOnce) {
  platform::SpawnOptions opt;
  opt.argv = {"/bin/true"};
  auto child = TreeChild::spawn(opt);
  ASSERT_TRUE(child);
  // The pause lets the child end and stay as a zombie, so the stop meets a process that can no
  // longer react to a signal but still has to be collected.
  std::this_thread::sleep_for(200ms);  // ended, not yet waited for
  auto t0 = Clock::now();
  kill_process_tree(*child);
  EXPECT_LT(Clock::now() - t0, 2s);
  EXPECT_TRUE(child->reaped());
}

TEST(BenchmarkProcess, TheRaceReportsExitBudgetAndCancel) {
  auto tx = new_cancel_signal();
  auto rx = tx.subscribe();
  // Each row gives a script, an optional budget and the expected end. The code carries the exit
  // status for Exited and stays 0 for Elapsed, as with the 30-second sleep that gets 200 ms.
  struct Case {
    std::string script;
    std::optional<std::chrono::milliseconds> budget;
    bool cancelLater;
    RaceKind want;
    int code;
  };
  for (const auto& c : std::vector<Case>{
           {"exit 0", std::nullopt, false, RaceKind::Exited, 0},
           {"exit 7", 5000ms, false, RaceKind::Exited, 7},
           {"sleep 30", 200ms, false, RaceKind::Elapsed, 0},
       }) {
    platform::SpawnOptions opt;
    opt.argv = {"/bin/sh", "-c", c.script};
    auto child = TreeChild::spawn(opt);
    ASSERT_TRUE(child);
    std::optional<Clock::time_point> deadline;
    if (c.budget) deadline = Clock::now() + *c.budget;
    // The race reports Elapsed for the sleeping child; its handle then leaves the loop body, which
    // stops the tree.
    auto r = race_child_with_cancel(*child, deadline, rx);
    EXPECT_EQ(r.kind, c.want) << c.script;
    EXPECT_EQ(r.code, c.code) << c.script;
  }
  platform::SpawnOptions opt;
  opt.argv = {"/bin/sh", "-c", "sleep 30"};
  auto child = TreeChild::spawn(opt);
  ASSERT_TRUE(child);
  // The cancel comes last because the signal stays set: sent earlier, it would decide the other
  // races as well.
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    tx.send(true);
  });
  EXPECT_EQ(race_wait_with_cancel(*child, rx).kind, RaceKind::Cancelled);
  canceller.join();
}

TEST(BenchmarkProcess, TheRaceSeesALaterEndWithOrWithoutAStopSignal) {
  // A race without a deadline sleeps long between its looks at the child:
  // the child's end itself must wake it. A stop signal set later wins.
  auto tx = new_cancel_signal();
  auto rx = tx.subscribe();
  struct Case {
    std::string what;
    bool withStop, stopLater;
    RaceKind want;
    int code;
  };
  for (const auto& c : std::vector<Case>{
           {"no stop", false, false, RaceKind::Exited, 5},
           {"a stop never set", true, false, RaceKind::Exited, 5},
           {"a stop set first", true, true, RaceKind::Cancelled, 0},
       }) {
    // Each case gets a new stop signal, so that one set in an earlier case cannot reach the next.
    WatchSender<bool> stop(false);
    auto stopRx = stop.subscribe();
    platform::SpawnOptions opt;
    // The 0.3 seconds make the child end after the race has begun to wait, which is the case that
    // needs the wake-up. The stopped child sleeps for 30 seconds, far past the 10-second bound, so
    // its own end cannot pass for the stop.
    opt.argv = {"/bin/sh", "-c", c.stopLater ? "sleep 30" : "sleep 0.3; exit 5"};
    auto child = TreeChild::spawn(opt);
    ASSERT_TRUE(child);
    std::thread stopper([&] {
      if (!c.stopLater) return;
      std::this_thread::sleep_for(100ms);
      stop.send(true);
    });
    auto t0 = Clock::now();
    // A null pointer means that there is no stop signal. A stop that is set is reported as
    // Cancelled, the same kind as the cancel signal.
    auto r = race_child_with_cancel(*child, std::nullopt, rx, c.withStop ? &stopRx : nullptr);
    stopper.join();
    EXPECT_EQ(r.kind, c.want) << c.what;
    EXPECT_EQ(r.code, c.code) << c.what;
    EXPECT_LT(Clock::now() - t0, 10s) << c.what;
    if (r.kind == RaceKind::Cancelled) kill_process_tree(*child);
  }
}

// /T takes in the child processes and /F forces the end. The arguments are built as plain strings,
// so they can be checked without running the program.
TEST(BenchmarkProcess, TaskkillArgumentsNameTheTree) {
  EXPECT_EQ(taskkill_arguments(4242), (std::vector<std::string>{"/PID", "4242", "/T", "/F"}));
}

// With room for ten bytes, "abc" and "defghij" fill the ring exactly; "klm" then pushes out "abc".
// An append of twelve bytes keeps its own last ten. Taking does not empty the ring: the second
// take still begins with "abc".
TEST(BenchmarkPipes, TheTailRingKeepsTheLastBytesInOrder) {
  TailRing r(10);
  r.append("abc");
  EXPECT_EQ(r.take(), "abc");
  r.append("defghij");
  EXPECT_EQ(r.take(), "abcdefghij");
  r.append("klm");
  EXPECT_EQ(r.take(), "defghijklm");
  r.append("0123456789XY");
  EXPECT_EQ(r.take(), "23456789XY");
  r.append("Z");
  EXPECT_EQ(r.take(), "3456789XYZ");
}

TEST(BenchmarkPipes, JoiningAReaderGivesItsBytesOrNothingWhenLateOrAbsent) {
  EXPECT_EQ(join_pipe_reader(10s, std::nullopt), "");
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The reader gets the read end of the pipe; the test itself closes just the write end from here
  // on.
  auto task = PipeTask::start(fds[0], capture_pipe(4));
  ASSERT_EQ(::write(fds[1], "abcdef", 6), 6);
  // The writer stays open: the reader is late and aborted.
  auto t0 = Clock::now();
  // Bytes that had already arrived are dropped with the late reader: the result is empty, not
  // "abcd".
  EXPECT_EQ(join_pipe_reader(200ms, std::move(task)), "");
  EXPECT_LT(Clock::now() - t0, 5s);  // the writer never closes: room for a loaded machine
  ::close(fds[1]);

  ASSERT_EQ(::pipe(fds), 0);
  auto done = PipeTask::start(fds[0], capture_pipe(4));
  ASSERT_EQ(::write(fds[1], "abcdef", 6), 6);
  ::close(fds[1]);
  PipeBytes out;
  ASSERT_EQ(done.join(5s, out), PipeTask::Join::Done);
  // With a cap of 4 the first four of six bytes are kept and the loss is marked. This keeps the
  // head, whereas the tail ring keeps the end.
  EXPECT_EQ(out.bytes, "abcd");
  EXPECT_TRUE(out.truncated);

  ASSERT_EQ(::pipe(fds), 0);
  // The reader throws an int, which no handler for std::exception would catch, and the join must
  // still turn it into an empty result.
  auto failing = PipeTask::start(fds[0], [](int, const std::atomic<bool>&) -> PipeBytes { throw 1; });
  ::close(fds[1]);
  EXPECT_EQ(join_pipe_reader(5s, std::move(failing)), "");
}

struct GitRunner : ::testing::Test {
  TempDir dir;
  // Built from dir, so it must stay declared after it: members are initialised in the order of
  // declaration.
  std::filesystem::path repo = dir / "repo";
  CancelSender tx = new_cancel_signal();
  CancelReceiver rx = tx.subscribe();
  PrivateIndexEnv env;
  void SetUp() override {
    if (!find_git()) GTEST_SKIP() << "git is not installed";
    testing::makeRepo(repo, {{"a.txt", "one\n"}});
    std::filesystem::create_directories(dir / "t" / "objects");
    // The index and the first objects folder lie outside the repository; the last path is the
    // repository's own objects folder.
    env = {dir / "t" / "benchmark.index", dir / "t" / "objects", repo / ".git" / "objects"};
  }
};

// The cancel is sent before the call, and the list of this process's children must be the same
// before and after it.
TEST_F(GitRunner, ARunCancelledBeforeItStartsCreatesNoProcess) {
  tx.send(true);
  auto before = testing::ownChildren();
  EXPECT_FALSE(run_git(repo, {"status"}, env, rx));
  EXPECT_EQ(testing::ownChildren(), before);
}

TEST_F(GitRunner, OutputOverTheCapKeepsItsHeadAndIsMarkedTruncated) {
  // git var GIT_EDITOR is small; "cat-file" of a big blob prints it whole.
  std::string big(600000, 'x');
  // Every hundredth byte gets a letter that moves on by one, 'a' at 0, 'b' at 100, and 'a' again
  // at 2600. Output with a missing or shifted part would therefore not compare equal to the head.
  for (std::size_t i = 0; i < big.size(); i += 100) big[i] = static_cast<char>('a' + (i / 100) % 26);
  ASSERT_FALSE(base::writeFileAtomic(repo / "big.txt", big));
  auto oid = testing::git(repo, {"hash-object", "-w", "big.txt"});
  auto r = run_git(repo, {"cat-file", "blob", oid}, env, rx);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->truncated);
  // The cap is 512 KiB, so 75712 of the 600000 bytes are cut off.
  EXPECT_EQ(r->stdout_.size(), 524288u);
  EXPECT_EQ(r->stdout_, big.substr(0, 524288));
  auto small = run_git(repo, {"rev-parse", "HEAD"}, env, rx);
  ASSERT_TRUE(small);
  EXPECT_FALSE(small->truncated);
  // Forty hex digits and the line feed: the output is handed over untrimmed.
  EXPECT_EQ(small->stdout_.size(), 41u);
}

TEST_F(GitRunner, AFailingGitGivesNothing) { EXPECT_FALSE(run_git(repo, {"rev-parse", "no-such-ref"}, env, rx)); }

// The run yields no result at all when its time is up, and the sleep below the alias's shell must
// be gone as well.
TEST_F(GitRunner, AGitThatRunsPastTwoSecondsIsStoppedWithItsTree) {
  // An alias that runs a shell stands in for a git command that hangs.
  auto pidFile = dir / "pid";
  testing::git(repo, {"config", "alias.hang", "!f() { sleep 600 & echo $! > " + pidFile.string() + "; wait; }; f"});
  auto t0 = Clock::now();
  EXPECT_FALSE(run_git(repo, {"hang"}, env, rx));
  EXPECT_LT(Clock::now() - t0, 5s);
  auto found = testing::waitForLines(pidFile, 1);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(testing::waitGone(found[0]));
}

// The alias ends after about 0.3 seconds, but the sleep in its own session has inherited the
// output, so the pipe does not reach its end. The runner must give up on the reader and still
// return a result, empty and marked truncated, even though "hi" was written.
TEST_F(GitRunner, AGrandchildHoldingTheOutputLeavesItEmptyAndTruncated) {
  auto pidFile = dir / "pid";
  // The grandchild holds the output far longer than the bound below, so
  // that a loaded machine's delays cannot be mistaken for its end; it is
  // ended here afterwards.
  testing::git(repo, {"config", "alias.linger",
                      "!f() { echo hi; setsid sleep 30 & echo $! > " + pidFile.string() + "; sleep 0.3; }; f"});
  auto t0 = Clock::now();
  auto r = run_git(repo, {"linger"}, env, rx);
  auto took = Clock::now() - t0;
  auto found = testing::waitForLines(pidFile, 1);
  // Killed before the first assertion that can leave the test, so that a failure does not leave
  // the sleep running.
  if (!found.empty()) ::kill(found[0], SIGKILL);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stdout_, "");
  EXPECT_TRUE(r->truncated);
  // The lower bound lies well above the alias's own 0.3 seconds, which shows that the runner gave
  // the output some extra time before giving up.
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 10s);
  if (!found.empty()) {
    EXPECT_TRUE(testing::waitGone(found[0], 10s));
  }
}

}  // namespace
}  // namespace tollvane::desktop::benchmark
