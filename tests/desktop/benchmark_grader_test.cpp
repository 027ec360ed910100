// Grading with the project's own tests: the budget shared by setup and
// tests, cancellation, and the real graders when their toolchains are here.
#include <gtest/gtest.h>

#include <thread>

#include "desktop/src/benchmark/candidate.h"
#include "desktop/src/benchmark/run_folder.h"
#include "tests/desktop/benchmark_fixtures.h"
#include "tests/desktop/sidecar_fakes.h"
#include "tests/support/temp_dir.h"

namespace tollvane::desktop::benchmark {
namespace {

using namespace std::chrono_literals;
using testsupport::TempDir;

// Holds what one grading call needs, with the temporary folder standing in as the candidate's
// workspace. The budget starts at one second, so a test that runs a real toolchain must raise
// ctx.timeout_seconds before it grades. ctx keeps a plain pointer to app, which is declared
// earlier and so outlives it.
struct Grading : ::testing::Test {
  TempDir dir;
  desktop::testing::SidecarApp app;
  CancelSender cancelTx = new_cancel_signal();
  CandidateContext ctx;
  CandidateWorkspace ws;
  void SetUp() override {
    ctx.app = &app;
    ctx.run_id = "run";
    ctx.cancel = cancelTx.subscribe();
    ctx.timeout_seconds = 1;
    ws = {"codex", "m", dir.path(), dir / "task.txt", 0};
  }
  // Copies the phase of each emitted event, in order of emission, while holding emitLock so that
  // the list cannot change during the walk.
  std::vector<std::string> phases() {
    std::lock_guard l(app.emitLock);
    std::vector<std::string> out;
    for (const auto& e : app.emitted) out.push_back(e.payload["phase"]);
    return out;
  }
};

// A setup that uses up the second leaves nothing for the tests: the result is NotGraded, and
// grader_setup stays the sole phase reported because the test command is never reached.
TEST_F(Grading, SetupAndTestsShareOneBudget) {
  auto pids = dir / "pids";
  // The shell records the pid of its background sleep and then waits, so the pid file names a
  // grandchild. That lets the test check that the whole tree was stopped and not just the shell.
  GraderCommand slow{"/bin/sh", {"-c", "sleep 600 & echo $! > " + pids.string() + "; wait"}};
  GraderCommand ok{"/bin/true", {}};
  GraderCommand no{"/bin/false", {}};
  auto t0 = Clock::now();
  EXPECT_EQ(grade_candidate(ctx, ws, Grader{"g", ok, slow}, {}, {}), GradingResult::NotGraded);
  EXPECT_LT(Clock::now() - t0, 5s);
  auto found = testing::waitForLines(pids, 1);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(testing::waitGone(found[0]));
  EXPECT_EQ(phases(), (std::vector<std::string>{"grader_setup"}));

  // The braces give label, tests, then setup. Tests that run out of time count against the
  // candidate as TestsFailed, while a setup that fails says nothing about its work and gives
  // NotGraded.
  EXPECT_EQ(grade_candidate(ctx, ws, Grader{"g", slow, std::nullopt}, {}, {}), GradingResult::TestsFailed);
  EXPECT_EQ(grade_candidate(ctx, ws, Grader{"g", ok, std::nullopt}, {}, {}), GradingResult::TestsPassed);
  EXPECT_EQ(grade_candidate(ctx, ws, Grader{"g", no, ok}, {}, {}), GradingResult::TestsFailed);
  EXPECT_EQ(grade_candidate(ctx, ws, Grader{"g", ok, no}, {}, {}), GradingResult::NotGraded);
  // A program that cannot be found is no verdict either, unlike /bin/false above, which ran and
  // failed.
  EXPECT_EQ(grade_candidate(ctx, ws, Grader{"g", GraderCommand{"no-such-grader-program", {}}, std::nullopt}, {}, {}),
            GradingResult::NotGraded);
  // A spent budget starts nothing.
  EXPECT_EQ(run_grader_command(Clock::now(), ctx, dir.path(), ok), GraderCommandOutcome::Failed);
}

TEST_F(Grading, WhatTheTestsLeaveRunningEndsWithTheRun) {
  ctx.timeout_seconds = 60;
  auto folder = RunFolder::create(dir.path());
  ASSERT_TRUE(folder);
  ctx.scope = folder->scope();
  const auto pids = dir / "pids";
  // A test server started for the tests and left behind in a session of its own.
  GraderCommand leaves{"/bin/sh",
                       {"-c", "setsid sh -c 'echo $$ > " + pids.string() +
                                  "; exec sleep 600' </dev/null >/dev/null 2>&1 & while [ ! -s " + pids.string() +
                                  " ]; do sleep 0.01; done"}};
  // The script's loop holds the shell until the pid file has content, so the left-behind process
  // is known to run when grading returns. Its streams go to /dev/null, so it does not keep the
  // grader's output open.
  EXPECT_EQ(grade_candidate(ctx, ws, Grader{"g", leaves, std::nullopt}, {}, {}), GradingResult::TestsPassed);
  const auto left = testing::waitForLines(pids, 1);
  ASSERT_EQ(left.size(), 1u);
  // Destroying the run folder is what must end the process: it left the shell's session, and
  // grading has already returned.
  folder.reset();
  EXPECT_TRUE(testing::waitGone(left[0]));
  static_cast<void>(platform::terminateProcess(left[0], true));  // in case the check failed
}

TEST_F(Grading, ACancelDuringTheTestsStopsThemAndCancels) {
  // The long budget makes sure that the cancel, not the deadline, ends the sleep.
  ctx.timeout_seconds = 600;
  std::thread canceller([&] {
    std::this_thread::sleep_for(300ms);
    cancelTx.send(true);
  });
  auto t0 = Clock::now();
  EXPECT_EQ(grade_candidate(ctx, ws, Grader{"g", GraderCommand{"/bin/sleep", {"600"}}, std::nullopt}, {}, {}),
            GradingResult::Cancelled);
  canceller.join();
  EXPECT_LT(Clock::now() - t0, 5s);
  // The signal stays set after the first run, so even a command that would pass at once is
  // reported as Cancelled.
  EXPECT_EQ(grade_candidate(ctx, ws, Grader{"g", GraderCommand{"/bin/true", {}}, std::nullopt}, {}, {}),
            GradingResult::Cancelled);
}

TEST_F(Grading, CargoTestGradesARustProject) {
  if (!platform::lookPath("cargo")) GTEST_SKIP() << "cargo is not installed (not in the Debian set of install-deps)";
  // Compiling counts against the budget too, so the fixture's one second would not do.
  ctx.timeout_seconds = 240;
  testing::writeFile(dir / "Cargo.toml", "[package]\nname = \"graded\"\nversion = \"0.1.0\"\nedition = \"2021\"\n");
  testing::writeFile(
      dir / "src" / "lib.rs",
      "pub fn two() -> u32 { 2 }\n#[cfg(test)]\nmod t { #[test] fn ok() { assert_eq!(super::two(), 2); } }\n");
  // Build output goes into the test's own folder, whatever target folder the environment names.
  testsupport::ScopedEnv target("CARGO_TARGET_DIR", (dir / "target").string());
  auto grader = detect_grader(dir.path());
  ASSERT_TRUE(grader);
  EXPECT_EQ(grader->label, "cargo test --all-targets");
  EXPECT_EQ(grade_candidate(ctx, ws, *grader, {}, {}), GradingResult::TestsPassed);
  // The unit test still expects 2 while the function now returns 3, so the same grader must change
  // its answer from passed to failed.
  testing::writeFile(
      dir / "src" / "lib.rs",
      "pub fn two() -> u32 { 3 }\n#[cfg(test)]\nmod t { #[test] fn ok() { assert_eq!(super::two(), 2); } }\n");
  EXPECT_EQ(grade_candidate(ctx, ws, *grader, {}, {}), GradingResult::TestsFailed);
}

TEST_F(Grading, GoTestGradesAGoProject) {
  if (!platform::lookPath("go")) GTEST_SKIP() << "go is not installed (scripts/install-deps installs golang-go)";
  ctx.timeout_seconds = 240;
  testing::writeFile(dir / "go.mod", "module example.com/graded\n\ngo 1.19\n");
  testing::writeFile(dir / "two.go", "package graded\n\nfunc Two() int { return 2 }\n");
  testing::writeFile(
      dir / "two_test.go",
      "package graded\n\nimport \"testing\"\n\nfunc TestTwo(t *testing.T) { if Two() != 2 { t.Fatal() } }\n");
  // Go keeps its build cache in the home folder (~/.cache/go-build) unless
  // told otherwise: the test's goes with the test.
  TempDir goCache;
  testsupport::ScopedEnv cache("GOCACHE", goCache.path().string());
  auto grader = detect_grader(dir.path());
  ASSERT_TRUE(grader);
  EXPECT_EQ(grade_candidate(ctx, ws, *grader, {}, {}), GradingResult::TestsPassed);
  // Only the source changes; the test file keeps expecting 2, which turns the pass into a failure.
  testing::writeFile(dir / "two.go", "package graded\n\nfunc Two() int { return 3 }\n");
  EXPECT_EQ(grade_candidate(ctx, ws, *grader, {}, {}), GradingResult::TestsFailed);
}

}  // namespace
}  // namespace tollvane::desktop::benchmark
