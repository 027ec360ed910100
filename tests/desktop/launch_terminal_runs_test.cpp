// How a terminal run ended: the wrapper under the real /bin/sh leaves its
// process id and the command's status in the run's folder, and the watch
// reports each run once (with its status, or without one when the wrapper
// was closed first), gives up a run that never started, and removes the
// folders. A launch makes the folder, hands it to the wrapper and watches it
// only once the terminal started.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <mutex>

#include <unistd.h>

#include "base/platform/descriptors.h"
#include "base/platform/process.h"
#include "desktop/src/launch/terminal_launch.h"
#include "desktop/src/launch/terminal_runs.h"
#include "desktop/src/shell/startup.h"
#include "tests/desktop/launch_fakes.h"
#include "tests/support/file_snapshot.h"
#include "tests/support/wait_until.h"

namespace tollvane::desktop::launch {
namespace {

using namespace std::chrono_literals;
using testsupport::waitUntil;

// What the watch reported, in order.
struct ReportedEnds {
  std::mutex m;
  std::vector<TerminalRunEnd> ends;

  TerminalRuns::Sink sink() {
    return [this](const TerminalRunEnd& e) {
      std::lock_guard l(m);
      ends.push_back(e);
    };
  }
  std::size_t count() {
    std::lock_guard l(m);
    return ends.size();
  }
  TerminalRunEnd at(std::size_t i) {
    std::lock_guard l(m);
    return ends.at(i);
  }
};

TerminalRuns::Options quickRuns(std::chrono::milliseconds startLimit = std::chrono::minutes(2)) {
  TerminalRuns::Options o;
  o.period = 10ms;
  o.start_limit = startLimit;
  return o;
}

// The wrapper around `program` with the run's folder, as a terminal starts
// it: its own process group, standard input a pipe (the Enter that closes a
// held window), output dropped.
platform::Child startWrapped(const fs::path& program, const fs::path& runDir,
                             const std::optional<fs::path>& shown = std::nullopt) {
  platform::SpawnOptions opt;
  opt.argv = hold_on_failure({program.string()}, {"tollvane", runDir});
  opt.in = platform::Stdio::Pipe;
  opt.out = opt.err = platform::Stdio::Null;
  opt.appendOutput = shown;
  opt.newProcessGroup = true;
  auto child = platform::spawn(opt);
  EXPECT_TRUE(child);
  return std::move(*child);
}

// Started with TV_TEST_TERMINAL_RUN_APP set to a folder, this test binary is
// an app with a terminal run under way: it prepares the run's folder there,
// writes its path on standard output and waits to be killed.
struct TerminalRunApp {
  TerminalRunApp() {
    const char* folder = std::getenv("TV_TEST_TERMINAL_RUN_APP");
    if (!folder) return;
    TerminalRuns runs;
    auto dir = runs.prepare(folder);
    if (!dir) _exit(1);
    const std::string line = dir->string() + "\n";
    if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(1);
    for (;;) ::pause();
  }
} terminalRunApp;

TEST(TerminalRuns, TheWrapperLeavesTheStatusAndTheRunIsReportedOnce) {
  testing::TargetMachine m;
  struct Case {
    std::string name, script;
    int status;
  };
  const std::vector<Case> cases = {
      {"success", "exit 0\n", 0},
      {"an installer that failed", "echo 'curl: (6) Could not resolve host' >&2\nexit 6\n", 6},
      {"ended by a signal", "kill -TERM $$\n", 128 + SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReportedEnds reported;
    TerminalRuns runs(quickRuns());
    runs.setSink(reported.sink());
    auto dir = runs.prepare(m.root());
    ASSERT_TRUE(dir);
    EXPECT_EQ(fs::status(*dir).permissions() & fs::perms::all, fs::perms::owner_all);
    runs.watch(*dir, {"claude_code", TerminalRunKind::Install});
    const auto shown = m / "shown.txt";
    fs::remove(shown);
    auto child = startWrapped(m.file("bin/tool-sidecar", "#!/bin/sh\n" + c.script), *dir, shown);
    ASSERT_TRUE(waitUntil([&] { return reported.count() == 1; }, 20s));
    const auto end = reported.at(0);
    EXPECT_EQ(end.subject.target_id, "claude_code");
    EXPECT_EQ(end.subject.kind, TerminalRunKind::Install);
    EXPECT_EQ(end.status, c.status);
    EXPECT_EQ(end.toJSON().dump(),
              R"({"target_id":"claude_code","kind":"install","status":)" + std::to_string(c.status) + "}");
    EXPECT_TRUE(waitUntil([&] { return !fs::exists(*dir); }, 5s)) << "the run's folder is left";
    // A held window names the command as it was asked to, not by its file,
    // and closes with Enter; nothing more is reported.
    if (c.status != 0) {
      const std::string line = "[tollvane ended with status " + std::to_string(c.status) + ". Press Enter";
      EXPECT_TRUE(waitUntil([&] { return testsupport::readText(shown).find(line) != std::string::npos; }, 20s))
          << testsupport::readText(shown);
      EXPECT_EQ(testsupport::readText(shown).find("tool-sidecar"), std::string::npos);
      EXPECT_EQ(::write(child.stdinFd(), "\n", 1), 1);
    }
    auto status = child.wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->shellStatus(), c.status);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(reported.count(), 1u);
  }
}

// The window closed while the tool ran: the wrapper is gone without a status.
TEST(TerminalRuns, AWrapperClosedBeforeTheEndIsReportedWithoutAStatus) {
  testing::TargetMachine m;
  ReportedEnds reported;
  TerminalRuns runs(quickRuns());
  runs.setSink(reported.sink());
  auto dir = runs.prepare(m.root());
  ASSERT_TRUE(dir);
  runs.watch(*dir, {"codex_cli", TerminalRunKind::Open});
  auto child = startWrapped(m.file("bin/tool", "#!/bin/sh\nexec sleep 60\n"), *dir);
  ASSERT_TRUE(waitUntil([&] { return fs::exists(*dir / "pid"); }, 20s));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(reported.count(), 0u) << "reported while it runs";
  ASSERT_FALSE(child.signal(SIGHUP, true));
  ASSERT_TRUE(child.wait());
  ASSERT_TRUE(waitUntil([&] { return reported.count() == 1; }, 20s));
  EXPECT_EQ(reported.at(0).status, std::nullopt);
  EXPECT_EQ(reported.at(0).toJSON().dump(), R"({"target_id":"codex_cli","kind":"open","status":null})");
  EXPECT_TRUE(waitUntil([&] { return !fs::exists(*dir); }, 5s));
}

TEST(TerminalRuns, ARunThatNeverStartsIsGivenUpAndStopRemovesTheRest) {
  testing::TargetMachine m;
  ReportedEnds reported;
  TerminalRuns runs(quickRuns(100ms));
  runs.setSink(reported.sink());
  auto never = runs.prepare(m.root());
  ASSERT_TRUE(never);
  runs.watch(*never, {"aider", TerminalRunKind::Open});
  EXPECT_TRUE(waitUntil([&] { return !fs::exists(*never); }, 20s)) << "a run that never started is kept";
  EXPECT_EQ(reported.count(), 0u);

  // A wrapper that started is not given up, whatever the time.
  auto running = runs.prepare(m.root());
  ASSERT_TRUE(running);
  auto child = startWrapped(m.file("bin/tool", "#!/bin/sh\nexec sleep 60\n"), *running);
  ASSERT_TRUE(waitUntil([&] { return fs::exists(*running / "pid"); }, 20s));
  runs.watch(*running, {"aider", TerminalRunKind::Open});
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(fs::exists(*running));
  // At quit the folders go; a run watched after it is not kept either.
  runs.stop();
  EXPECT_FALSE(fs::exists(*running));
  auto late = runs.prepare(m.root());
  ASSERT_TRUE(late);
  runs.watch(*late, {"aider", TerminalRunKind::Open});
  EXPECT_FALSE(fs::exists(*late));
  ASSERT_FALSE(child.signal(SIGKILL, true));
  (void)child.wait();
  EXPECT_EQ(reported.count(), 0u);
}

// A Linux launch with a watch: the wrapper gets the run's new folder and the
// name the window shows, the terminal the variables; the folder is watched
// once the terminal started, and removed when it did not.
TEST(TerminalRuns, ALaunchHandsItsFolderToTheWrapperAndWatchesItOnceStarted) {
  for (bool starts : {true, false}) {
    SCOPED_TRACE(starts ? "started" : "not started");
    testing::LaunchMachine m;
    m.file("bin/xterm");
    m.env["PATH"] = (m / "bin").string();
    m.startWorks = starts;
    ReportedEnds reported;
    TerminalRuns runs(quickRuns(200ms));
    runs.setSink(reported.sink());
    const TerminalRunSubject subject{"claude_code", TerminalRunKind::Install};
    LaunchExtras extras{"tollvane", {{"TOLLVANE_LANG", "ja"}}, &runs, &subject};
    auto r = launch_in_terminal(m.launchHost(), "/x/sidecar", {"desktop-install-tool", "claude"}, m.root(),
                                std::nullopt, extras);
    ASSERT_EQ(static_cast<bool>(r), starts);
    ASSERT_EQ(m.started->size(), 1u);
    const auto& request = m.started->front().request;
    EXPECT_EQ(request.env, (std::vector<std::pair<std::string, std::string>>{{"TOLLVANE_LANG", "ja"}}));
    const auto argv = m.argv();
    ASSERT_GE(argv.size(), 7u);
    const fs::path runDir = argv[6];
    EXPECT_EQ(runDir.parent_path(), m.temp());
    EXPECT_EQ(runDir.filename().string().rfind("tollvane-connect-run-", 0), 0u) << runDir;
    const auto wrapped = hold_on_failure({"/x/sidecar", "desktop-install-tool", "claude"}, {"tollvane", runDir});
    EXPECT_EQ(std::vector<std::string>(argv.begin() + 2, argv.end()), wrapped);
    if (starts) {
      // Watched: given up only after its start limit, since nothing runs it.
      EXPECT_TRUE(fs::exists(runDir));
      EXPECT_TRUE(waitUntil([&] { return !fs::exists(runDir); }, 20s));
    } else {
      EXPECT_TRUE(m.tempNames().empty());
    }
    EXPECT_EQ(reported.count(), 0u);
  }
}

TEST(TerminalRuns, AStartAfterTheAppWasKilledMidRunRemovesTheFoldersItLeft) {
  testing::TargetMachine m;
  // The app, a process of its own, starts a tool in a terminal and is killed
  // while the tool runs; the terminal stays.
  platform::SpawnOptions o;
  o.argv = {fs::read_symlink("/proc/self/exe").string()};
  o.env = platform::currentEnv();
  platform::setEnv(*o.env, "TV_TEST_TERMINAL_RUN_APP", m.root().string());
  o.in = platform::Stdio::Null;
  o.out = platform::Stdio::Pipe;
  auto app = platform::spawn(o);
  ASSERT_TRUE(app) << app.error().message();
  std::string said;
  char c = 0;
  while (!said.ends_with('\n')) {
    auto got = platform::readWithin(app->stdoutFd(), &c, 1, 30s);
    if (!got || !*got || **got != 1) break;
    said.push_back(c);
  }
  ASSERT_TRUE(said.ends_with('\n')) << said;
  const fs::path left = said.substr(0, said.size() - 1);
  auto wrapper = startWrapped(m.file("bin/tool", "#!/bin/sh\nread -r _\nexit 3\n"), left);
  ASSERT_TRUE(waitUntil([&] { return fs::exists(left / "pid"); }, 20s));
  ASSERT_FALSE(app->signal(SIGKILL));
  ASSERT_TRUE(app->wait());

  // Beside it: a run of this app, which still runs, and a folder of the name
  // without an owner record.
  TerminalRuns runs(quickRuns());
  auto ours = runs.prepare(m.root());
  ASSERT_TRUE(ours);
  const fs::path unowned = m.root() / (std::string(kTerminalRunPrefix) + "noRec0");
  ASSERT_TRUE(fs::create_directory(unowned));

  // The next start.
  cleanup_abandoned_runs_at_start(m.root());
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(*ours));
  EXPECT_TRUE(fs::exists(unowned));
  // The tool ends later in its terminal, and its status goes nowhere.
  EXPECT_EQ(::write(wrapper.stdinFd(), "\n\n", 2), 2);
  auto status = wrapper.wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->shellStatus(), 3);
  EXPECT_FALSE(fs::exists(left));
}

}  // namespace
}  // namespace tollvane::desktop::launch
