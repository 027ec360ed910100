#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <stop_token>
#include <thread>

#include "base/context.h"
#include "base/platform/process.h"
#include "cli/internal/tools/exec.h"
#include "cli/internal/tools/writers.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "tests/tools/tools_test_util.h"

namespace tollvane::tools {
namespace fs = std::filesystem;
namespace {

using testsupport::TempHome;
using testutil::slurp;
using testutil::writeScript;

class ExecTest : public ::testing::Test {
 protected:
  // A tool found in ~/.local/bin, which is not on PATH.
  Tool fakeTool(const std::string& body) {
    writeScript(home.home() / ".local/bin", "faketool", body);
    Tool t;
    t.Name = "faketool";
    t.ExecName = "faketool";
    t.InstallHint = "Install Fake: https://example.invalid";
    t.ExtraBinDirs = {".local/bin"};
    return t;
  }
  std::string useLog() { return slurp(home.configDir() / "use.log"); }
  std::vector<std::string> events() {
    std::vector<std::string> out;
    std::regex re(R"(^\S+ pid=(\d+) tool=faketool (.*)$)");
    std::string text = useLog();
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t nl = text.find('\n', start);
      std::string l = text.substr(start, nl - start);
      std::smatch m;
      if (std::regex_match(l, m, re)) out.push_back(m[2].str());
      start = nl + 1;
    }
    return out;
  }

  TempHome home;
  testsupport::TempDir bin;
  // What the tool inherits: this process's environment with the test's home
  // and a PATH of the system's folders alone.
  platform::Env inherited = withHome(platform::currentEnv());
  platform::Env withHome(platform::Env env) const {
    for (const auto& [name, value] : home.vars()) platform::setEnv(env, name, value);
    platform::setEnv(env, "PATH", "/usr/bin:/bin");
    return env;
  }
};

TEST_F(ExecTest, MergedEnvironmentReachesTheTool) {
  fs::path out = home.home() / "env.txt";
  Tool t = fakeTool("env > \"$OUT\"; echo \"argv0=$0 args=$*\" >> \"$OUT\"");
  for (const auto& [name, value] : std::map<std::string, std::string>{{"OUT", out.string()},
                                                                      {"TOLLVANE_RELAY_KEY", "user-key"},
                                                                      {"HTTP_PROXY", "corp"},
                                                                      {"https_proxy", "keep"}}) {
    platform::setEnv(inherited, name, value);
  }
  EnvMap overlay = {{"HTTPS_PROXY", "http://127.0.0.1:9"}, {"EMPTY_ONE", ""}, {"HTTP_PROXY", "overlay-wins"}};
  EnvRemovals removals = {"TOLLVANE_RELAY_KEY", "HTTP_PROXY"};
  int cleanups = 0;
  auto code = runTool(
      t, overlay, removals, {"a", "b c"}, [&] { ++cleanups; }, nullptr, inherited, home.store());
  ASSERT_TRUE(code.ok()) << code.error().message();
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(cleanups, 1);
  std::string env = slurp(out);
  EXPECT_NE(env.find("\nHTTPS_PROXY=http://127.0.0.1:9\n"), std::string::npos);
  EXPECT_NE(env.find("\nhttps_proxy=keep\n"), std::string::npos);  // distinct name here
  EXPECT_NE(env.find("\nEMPTY_ONE=\n"), std::string::npos);
  EXPECT_NE(env.find("\nHTTP_PROXY=overlay-wins\n"), std::string::npos);
  EXPECT_EQ(env.find("TOLLVANE_RELAY_KEY"), std::string::npos);
  EXPECT_NE(env.find("\nPATH=/usr/bin:/bin:" + (home.home() / ".local/bin").string() + "\n"), std::string::npos);
  EXPECT_NE(env.find("args=a b c"), std::string::npos);
  EXPECT_EQ(events(), (std::vector<std::string>{"launched", "exit=0 (clean)"}));
}

TEST_F(ExecTest, ToolSeesItsBareNameAsProgramName) {
  // A shell under the tool's name prints the command line it was given.
  fs::create_directories(home.home() / ".local/bin");
  fs::create_symlink("/bin/sh", home.home() / ".local/bin/faketool");
  Tool t;
  t.Name = t.ExecName = "faketool";
  t.ExtraBinDirs = {".local/bin"};
  const fs::path out = home.home() / "cmdline.txt";
  const std::string script = "tr '\\0' '|' < /proc/$$/cmdline > '" + out.string() + "'";
  auto code = runTool(t, {}, {}, {"-c", script}, nullptr, nullptr, inherited, home.store());
  ASSERT_TRUE(code.ok()) << code.error().message();
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(slurp(out), "faketool|-c|" + script + "|");
}

TEST_F(ExecTest, ToolStatusIsTheClientStatus) {
  Tool t = fakeTool("exit 3");
  auto code = runTool(t, {}, {}, {}, nullptr, nullptr, inherited, home.store());
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(*code, 3);
  EXPECT_EQ(events(), (std::vector<std::string>{"launched", "exit=3"}));
}

TEST_F(ExecTest, ExecWithOptionsExitsWithTheToolStatus) {
  Tool t = fakeTool("exit 3");
  // The tool runs in this process's own environment: the death test's child
  // process, alone, is given the test's home.
  EXPECT_EXIT(
      {
        ::setenv("HOME", home.home().c_str(), 1);
        (void)ExecWithOptions(home.store(), t, {}, {}, {}, nullptr);
      },
      ::testing::ExitedWithCode(3), "");
}

TEST_F(ExecTest, SignalDeathGives128PlusSignal) {
  Tool t = fakeTool("kill -TERM $$");
  auto code = runTool(t, {}, {}, {}, nullptr, nullptr, inherited, home.store());
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(*code, 128 + 15);
  EXPECT_EQ(events().back(), "exit=-1 (signal 15: terminated)");
}

TEST_F(ExecTest, InterruptIsLoggedNotForwardedAndTheWaitGoesOn) {
  fs::path marker = home.home() / "done";
  fs::path forwarded = home.home() / "forwarded";
  // The tool records an interrupt instead of dying of it: only the client is
  // sent one, and it must not pass it on.
  Tool t = fakeTool("trap 'touch \"" + forwarded.string() + "\"' INT; kill -INT $PPID; sleep 0.3; touch \"" +
                    marker.string() + "\"; exit 5");
  auto code = runTool(t, {}, {}, {}, nullptr, nullptr, inherited, home.store());
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(*code, 5);
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_FALSE(fs::exists(forwarded));
  EXPECT_EQ(events(), (std::vector<std::string>{"launched", "parent received signal 2 (interrupt)", "exit=5"}));
}

// An interrupt that reaches the client just before the tool ends is logged
// before the exit, never lost to the end of the wait.
TEST_F(ExecTest, InterruptJustBeforeTheEndIsLoggedBeforeTheExit) {
  Tool t = fakeTool("kill -INT $PPID; exit 7");
  for (int i = 0; i < 5; ++i) {
    auto code = runTool(t, {}, {}, {}, nullptr, nullptr, inherited, home.store());
    ASSERT_TRUE(code.ok());
    EXPECT_EQ(*code, 7);
  }
  std::vector<std::string> want;
  for (int i = 0; i < 5; ++i) want.insert(want.end(), {"launched", "parent received signal 2 (interrupt)", "exit=7"});
  EXPECT_EQ(events(), want);
}

// A stop signal sent to the client alone reaches the tool; a tool that does
// not end within the grace is killed, and the client's status then tells the
// signal.
TEST_F(ExecTest, StopSignalToTheClientReachesTheToolWhichIsKilledWhenLate) {
  struct Case {
    const char* name;
    const char* onTerm;  // the tool's trap
    std::chrono::milliseconds grace;
    int code;
    const char* exit;
  } cases[] = {
      // Room enough to end on a busy machine, and for the trap to run before the kill.
      {"ends", "exit 7", std::chrono::seconds(60), 7, "exit=7"},
      {"ignores", ":", std::chrono::seconds(2), 128 + SIGTERM, "exit=-1 (signal 9: killed)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(home.configDir() / "use.log");
    const fs::path dir = home.home() / c.name;
    fs::create_directories(dir);
    Tool t = fakeTool("trap 'echo TERM >> \"" + dir.string() + "/got\"; " + c.onTerm + "' TERM; touch \"" +
                      dir.string() + "/ready\"; while :; do sleep 0.02; done");
    std::thread sender([&] {
      if (testsupport::waitUntil([&] { return fs::exists(dir / "ready"); }, std::chrono::seconds(30)))
        ::kill(::getpid(), SIGTERM);
    });
    int cleanups = 0;
    auto code = runTool(
        t, {}, {}, {}, [&] { ++cleanups; }, nullptr, inherited, home.store(), {}, c.grace);
    sender.join();
    ASSERT_TRUE(code.ok()) << code.error().message();
    EXPECT_EQ(*code, c.code);
    EXPECT_EQ(cleanups, 1);
    EXPECT_EQ(slurp(dir / "got"), "TERM\n");
    EXPECT_EQ(events(), (std::vector<std::string>{"launched", "parent received signal 15 (terminated)", c.exit}));
  }
}

// A stop before the tool started: nothing is started, the clean-up runs.
TEST_F(ExecTest, StoppedRunStartsNoTool) {
  const fs::path marker = home.home() / "started";
  Tool t = fakeTool("touch \"" + marker.string() + "\"");
  std::stop_source stopped;
  stopped.request_stop();
  int cleanups = 0;
  auto code = runTool(
      t, {}, {}, {}, [&] { ++cleanups; }, nullptr, inherited, home.store(), stopped.get_token());
  ASSERT_FALSE(code.ok());
  EXPECT_TRUE(base::is(code.error(), base::ErrCanceled)) << code.error().message();
  EXPECT_EQ(cleanups, 1);
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_FALSE(fs::exists(home.configDir() / "use.log"));
}

// What the client does with each stop signal while the tool runs.
TEST(ToolSignalAction, FromWhereTheSignalCame) {
  constexpr int kTool = 4242, kOther = 77;
  struct Case {
    platform::CaughtSignal s;
    bool forward, endTool;
  } cases[] = {
      {{SIGINT, true, 0}, false, false},       // Ctrl+C: the tool got it and decides
      {{SIGINT, false, kTool}, false, false},  // the tool's own interrupt
      {{SIGINT, false, kOther}, true, true},   // sent to the client alone
      {{SIGTERM, false, kOther}, true, true}, {{SIGTERM, false, kTool}, false, true},
      {{SIGHUP, true, 0}, false, true},                                          // the terminal hung up on both
      {{SIGHUP, false, kOther}, true, true},  {{SIGHUP, false, 0}, true, true},  // no sender known: passed on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.s.number) + (c.s.fromTerminal ? " terminal " : " sender ") +
                 std::to_string(c.s.sender));
    const ToolSignalAction a = toolSignalAction(c.s, kTool);
    EXPECT_EQ(a.forward, c.forward);
    EXPECT_EQ(a.endTool, c.endTool);
  }
}

TEST_F(ExecTest, NotFoundRunsCleanupAndLogsNothing) {
  Tool t;
  t.Name = "ghost";
  t.ExecName = "ghost-tool";
  t.InstallHint = "Install Ghost: https://example.invalid";
  int cleanups = 0;
  auto code = runTool(
      t, {}, {}, {}, [&] { ++cleanups; }, nullptr, inherited, home.store());
  ASSERT_FALSE(code.ok());
  EXPECT_EQ(code.error().message(), "ghost-tool is not installed.\n  Install Ghost: https://example.invalid");
  EXPECT_NE(base::as<ErrToolNotFound>(code.error()), nullptr);
  EXPECT_EQ(cleanups, 1);
  EXPECT_FALSE(fs::exists(home.configDir() / "use.log"));
}

TEST_F(ExecTest, StartFailureIsLoggedWithPidZero) {
  Tool t = fakeTool("exit 0");
  // An interpreter that does not exist makes the start itself fail.
  {
    std::ofstream f(home.home() / ".local/bin/faketool", std::ios::trunc);
    f << "#!/nonexistent/interpreter\n";
  }
  int cleanups = 0;
  auto code = runTool(
      t, {}, {}, {}, [&] { ++cleanups; }, nullptr, inherited, home.store());
  ASSERT_FALSE(code.ok());
  EXPECT_EQ(code.error().message().rfind("start faketool: ", 0), 0u) << code.error().message();
  EXPECT_EQ(cleanups, 1);
  std::string log = useLog();
  EXPECT_NE(log.find(" pid=0 tool=faketool start failed: "), std::string::npos) << log;
}

TEST_F(ExecTest, PreparedHomeIsAdoptedAndRemovedAtTheEnd) {
  fs::path out = home.home() / "owners.txt";
  const LaunchEnv launch = launchEnvOf({}, config::Store(home.configDir()));
  auto h = newPreparedHome("faketool", launch);
  ASSERT_TRUE(h.ok());
  // The tool's pid is appended right after the start: wait for it.
  Tool t = fakeTool(
      "i=0; while [ \"$(wc -l < \"$HOMEDIR/.tollvane-owner\")\" -lt 2 ] && [ $i -lt 200 ]; do sleep 0.01; "
      "i=$((i+1)); done; cat \"$HOMEDIR/.tollvane-owner\" > \"" +
      out.string() + "\"; echo \"$$\" >> \"" + out.string() + "\"");
  EnvMap overlay = {{kPreparedHomeMarker, h->string()}, {"HOMEDIR", h->string()}};
  PreparedHomeRun prepared = TakePreparedHome(overlay, launch);
  ASSERT_TRUE(prepared);
  auto code = runTool(t, overlay, {}, {}, prepared.cleanup, prepared.adopt, inherited, home.store());
  ASSERT_TRUE(code.ok());
  // Owner lines: the client, then the tool itself (the script's own pid).
  auto lines = slurp(out);
  std::vector<std::string> parts;
  std::stringstream ss(lines);
  for (std::string l; std::getline(ss, l);) parts.push_back(l);
  ASSERT_EQ(parts.size(), 3u) << lines;
  EXPECT_EQ(parts[0], std::to_string(platform::currentPid()));
  EXPECT_EQ(parts[1], parts[2]);
  EXPECT_FALSE(fs::exists(*h));
}

}  // namespace
}  // namespace tollvane::tools
