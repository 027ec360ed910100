#include "desktop/src/sidecar/runner.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/fs.h"
#include "base/platform/process.h"
#include "base/strings.h"
#include "tests/desktop/sidecar_fakes.h"
#include "tests/support/temp_dir.h"

namespace tollvane::desktop {
namespace {

using namespace std::chrono_literals;
using testing::SidecarApp;

struct Runner : ::testing::Test {
  SidecarApp app;
  testsupport::TempDir dir;
  Runner() { app.program = "/bin/sh"; }
  base::Result<SidecarOutput> sh(const std::string& script, std::chrono::milliseconds deadline = 15s,
                                 std::size_t cap = kSidecarStdoutCap) {
    return run_sidecar(app, {"-c", script}, deadline, cap);
  }
};

TEST_F(Runner, ALineAndAnExitCodeAreHandedBackAsTheyCame) {
  auto r = sh("printf 'one\\ntwo'; printf 'warn\\r' >&2; exit 3");
  ASSERT_TRUE(r) << codeOf(r);
  EXPECT_EQ(r->stdout_, "one\ntwo\n");
  EXPECT_EQ(r->stderr_, "warn\n");
  EXPECT_EQ(r->exit_code, 3);
}

TEST_F(Runner, ASignalExitHasNoExitCode) {
  auto r = sh("echo before; kill -9 $$");
  ASSERT_TRUE(r) << codeOf(r);
  EXPECT_EQ(r->stdout_, "before\n");
  EXPECT_FALSE(r->exit_code.has_value());
}

TEST_F(Runner, TheDeadlineKillsTheChild) {
  auto pidFile = dir / "pid";
  auto start = std::chrono::steady_clock::now();
  // Far above the moment the child takes to note its pid, which a loaded
  // machine can stretch, and far below its sleep.
  auto r = sh("echo $$ > '" + pidFile.string() + "'; echo chatter; exec sleep 30", 3s);
  ASSERT_FALSE(r);
  EXPECT_EQ(codeOf(r), "timeout");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  auto pid = std::stoi(base::readFile(pidFile).value_or("0"));
  ASSERT_GT(pid, 0);
  // The kill has been sent; the facility reaps the child once it has died.
  auto guard = std::chrono::steady_clock::now() + 10s;
  while (platform::isAlive(pid) && std::chrono::steady_clock::now() < guard) std::this_thread::yield();
  EXPECT_FALSE(platform::isAlive(pid));
}

TEST_F(Runner, SleepAsTheSidecarTimesOut) {
  app.program = "/bin/sleep";
  auto r = run_sidecar(app, {"30"}, 200ms, kSidecarStdoutCap);
  ASSERT_FALSE(r);
  EXPECT_EQ(codeOf(r), "timeout");
}

TEST_F(Runner, FloodsHitTheirCaps) {
  app.program = "/usr/bin/yes";
  auto out = run_sidecar(app, {}, 15s, kSidecarStdoutCap);
  ASSERT_FALSE(out);
  EXPECT_EQ(codeOf(out), "invalid_protocol");
  app.program = "/bin/sh";
  auto err = sh("yes >&2");
  ASSERT_FALSE(err);
  EXPECT_EQ(codeOf(err), "sidecar_io");
}

TEST_F(Runner, StandardOutputCapIsExact) {
  // A line of n bytes: accepted while the buffer stays below the cap.
  auto line = [&](int n) { return "head -c " + std::to_string(n) + " /dev/zero | tr '\\0' a; echo"; };
  auto ok = sh(line(32767));
  ASSERT_TRUE(ok) << codeOf(ok);
  EXPECT_EQ(ok->stdout_.size(), 32768u);
  auto over = sh(line(32768));
  ASSERT_FALSE(over);
  EXPECT_EQ(codeOf(over), "invalid_protocol");
  auto big = run_sidecar(app, {"-c", line(557055)}, 15s, 557056);
  ASSERT_TRUE(big) << codeOf(big);
}

TEST_F(Runner, StandardErrorCapIsExact) {
  auto lines = [&](int second) {
    return "{ head -c 31999 /dev/zero | tr '\\0' e; echo; head -c " + std::to_string(second) +
           " /dev/zero | tr '\\0' f; echo; } >&2";
  };
  auto ok = sh(lines(767));
  ASSERT_TRUE(ok) << codeOf(ok);
  EXPECT_EQ(ok->stderr_.size(), 32768u);
  auto over = sh(lines(768));
  ASSERT_FALSE(over);
  EXPECT_EQ(codeOf(over), "sidecar_io");
}

TEST_F(Runner, PayloadGoesToStandardInputUnchanged) {
  std::string payload(32768, 'p');
  payload.front() = '{';
  // The child reads exactly what it expects; its input stays open.
  auto r = run_sidecar_with_input(app, {"-c", "head -c 32768 | wc -c"}, payload);
  ASSERT_TRUE(r) << codeOf(r);
  EXPECT_EQ(base::trimSpace(r->stdout_), "32768");
  auto marker = dir / "started";
  auto tooBig = run_sidecar_with_input(app, {"-c", "touch '" + marker.string() + "'"}, payload + "x");
  ASSERT_FALSE(tooBig);
  EXPECT_EQ(codeOf(tooBig), "invalid_protocol");
  EXPECT_FALSE(std::filesystem::exists(marker));  // no process was started
}

// A child whose input could not be written: one that had already stopped with
// a failure of its own gives that failure (the client's reason, not the pipe),
// one that stopped with success or still runs fails the run.
TEST_F(Runner, InputTheChildNoLongerTakes) {
  struct Case {
    const char* script;
    std::optional<int> code;  // nothing: "sidecar_io"
    const char* err;
  };
  const Case cases[] = {
      {"echo 'Error: TOLLVANE_DIAGNOSTIC_CHAT_ERROR:not_logged_in' >&2; exit 1", 1,
       "Error: TOLLVANE_DIAGNOSTIC_CHAT_ERROR:not_logged_in\n"},
      {"echo done; exit 0", std::nullopt, ""},
      {"exec 0<&-; exec sleep 30", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto cmd = sidecar_command(app, {"-c", c.script});
    ASSERT_TRUE(cmd);
    auto spawned = cmd->spawn();
    ASSERT_TRUE(spawned);
    // Written until the pipe says nobody reads it: the child has closed its
    // input or ended (a zombie counts as gone).
    const auto guard = std::chrono::steady_clock::now() + 10s;
    bool refused = false;
    while (!refused && std::chrono::steady_clock::now() < guard) {
      refused = !spawned->child.write("{}\n");
      if (!refused) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(refused);
    const int pid = spawned->child.pid();
    const auto start = std::chrono::steady_clock::now();
    auto r = refused_input_outcome(spawned->events, spawned->child);
    spawned->events.close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    if (c.code) {
      ASSERT_TRUE(r) << codeOf(r);
      EXPECT_EQ(r->exit_code, c.code);
      EXPECT_EQ(r->stderr_, c.err);
    } else {
      EXPECT_EQ(codeOf(r), "sidecar_io");
    }
    const auto gone = std::chrono::steady_clock::now() + 10s;
    while (platform::isAlive(pid) && std::chrono::steady_clock::now() < gone) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(platform::isAlive(pid));
  }
}

TEST_F(Runner, MissingOrUnstartableSidecar) {
  app.program = std::nullopt;
  EXPECT_EQ(codeOf(run_sidecar_with_defaults(app, {"auth", "status", "--format=json"})), "sidecar_missing");
  EXPECT_EQ(codeOf(run_sidecar_with_input(app, {"feedback"}, "{}")), "sidecar_missing");
  auto notExecutable = dir / "tollvane-sidecar";
  ASSERT_FALSE(base::writeFileAtomic(notExecutable, "not a program"));
  app.program = notExecutable;
  EXPECT_EQ(codeOf(run_sidecar_with_defaults(app, {"auth"})), "sidecar_start");
}

TEST_F(Runner, HalfALineThenExitIsStillALine) {
  auto r = sh("printf '{\"version\":'");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stdout_, "{\"version\":\n");
  EXPECT_EQ(r->exit_code, 0);
}

TEST(LocateSidecar, FindsTheCopyBesideTheProgramOrNothing) {
  auto beside = platform::currentExecutable()->parent_path() / "tollvane-sidecar";
  auto found = locate_sidecar();
  if (std::filesystem::exists(beside)) {
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, std::filesystem::canonical(beside));
  } else {
    EXPECT_FALSE(found);
  }
}

}  // namespace
}  // namespace tollvane::desktop
