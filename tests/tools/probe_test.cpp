#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <string>
#include <thread>

#include "base/platform/process.h"
#include "cli/internal/tools/probe.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "tests/tools/tools_test_util.h"

namespace tollvane::tools {
namespace fs = std::filesystem;
namespace {

using namespace std::chrono_literals;
using testutil::slurp;
using testutil::writeScript;

class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tool.Name = "probed";
    tool.ExecName = "probed";
    tool.FlagProbeArgs = {"exec", "--help"};
  }
  // A help run that records its arguments and exits by `rule`.
  std::string script(const std::string& rule) {
    return writeScript(dir.path(), "probed", "echo \"$*\" >> \"" + (dir / "calls").string() + "\"\n" + rule).string();
  }
  std::vector<std::string> calls() {
    std::vector<std::string> out;
    std::string text = slurp(dir / "calls");
    std::size_t start = 0;
    while (start < text.size()) {
      auto nl = text.find('\n', start);
      out.push_back(text.substr(start, nl - start));
      start = nl + 1;
    }
    return out;
  }
  testsupport::TempDir dir;
  Tool tool;
};

TEST_F(ProbeTest, RejectsAFlagOnlyWhenTheBaselineWorks) {
  FlagProbe p = FlagProbe(&tool, script("case \"$1\" in --new*) exit 2;; esac; exit 0"), 5000ms);
  EXPECT_TRUE(p.Accepts("--old"));
  EXPECT_FALSE(p.Accepts("--new-one"));
  EXPECT_FALSE(p.Accepts("--new-two"));
  // The baseline ran once, after the first rejected flag.
  EXPECT_EQ(calls(), (std::vector<std::string>{"--old exec --help", "--new-one exec --help", "exec --help",
                                               "--new-two exec --help"}));
}

TEST_F(ProbeTest, HelpRunSeesTheBareProgramName) {
  // A shell under the tool's name records the command line it was given.
  fs::create_symlink("/bin/sh", dir / "probed");
  const std::string script = "tr '\\0' '|' < /proc/$$/cmdline >> '" + (dir / "calls").string() + "'; echo >> '" +
                             (dir / "calls").string() + "'";
  tool.FlagProbeArgs = {"-c", script};
  FlagProbe p = FlagProbe(&tool, (dir / "probed").string(), 5000ms);
  EXPECT_TRUE(p.Accepts("-e"));
  EXPECT_EQ(calls(), (std::vector<std::string>{"probed|-e|-c|" + script + "|"}));
}

TEST_F(ProbeTest, AcceptsWhenTheBaselineFailsToo) {
  FlagProbe p = FlagProbe(&tool, script("exit 1"), 5000ms);
  EXPECT_TRUE(p.Accepts("--x"));
}

TEST_F(ProbeTest, HangingRunIsKilledAndCountsAsFailure) {
  // The run without the flag, which must answer for the flag to be blamed,
  // has a limit far above the moment it takes, which a loaded machine can
  // stretch; the hanging run is cut at it, far sooner than its 30 s.
  FlagProbe p = FlagProbe(&tool, script("[ \"$1\" = --slow ] && exec sleep 30; exit 0"), 3s);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(p.Accepts("--slow"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
}

// A stop of the launch ends a help run under way at once, with what it
// started: the launch goes no further, so the answer does not matter.
TEST_F(ProbeTest, AStopEndsAHelpRunAtOnce) {
  const fs::path pid = dir / "pid";
  std::stop_source stop;
  FlagProbe p = FlagProbe(&tool, script("sleep 30 & echo $! > \"" + pid.string() + "\"; wait"), 30s, stop.get_token());
  std::thread stopper([&] {
    if (testsupport::waitUntil([&] { return !slurp(pid).empty(); }, 20s)) stop.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(p.Accepts("--x"));
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s) << "the help run went on after the stop";
  ASSERT_FALSE(slurp(pid).empty());
  EXPECT_TRUE(testsupport::waitUntil([&] { return !platform::isAlive(std::stoi(slurp(pid))); }, 5s))
      << "the help run's child outlived it";
  EXPECT_TRUE(p.Accepts("--y")) << "no help run after the stop";
}

TEST_F(ProbeTest, NothingToProbeAcceptsEverything) {
  FlagProbe none = NewFlagProbe(nullptr, launchEnvOf({}));
  EXPECT_TRUE(none.Accepts("--x"));
  Tool noArgs = tool;
  noArgs.FlagProbeArgs.clear();
  FlagProbe p = FlagProbe(&noArgs, script("exit 1"), 5000ms);
  EXPECT_FALSE(p.ok());
  EXPECT_TRUE(p.Accepts("--x"));
  EXPECT_FALSE(fs::exists(dir / "calls"));
  testsupport::TempHome home;
  FlagProbe missing = NewFlagProbe(
      Find("codex"), launchEnvOf({{"PATH", dir.path().string() + "/none"}, {"HOME", home.home().string()}}));
  EXPECT_FALSE(missing.ok());
  EXPECT_TRUE(missing.Accepts("--dangerously-bypass-hook-trust"));
  EXPECT_TRUE(p.Accepts(""));
}

}  // namespace
}  // namespace tollvane::tools
