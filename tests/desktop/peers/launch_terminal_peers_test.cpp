// Real terminals from Debian under a virtual X server: the launch starts
// xterm, alacritty and x-terminal-emulator with the app's own starter, and
// the program inside each runs in the chosen folder with exactly its words.
// With the real sidecar beside them, configure_and_open_cli opens a terminal
// that runs `use claude --group auto` against the fake service with a fake
// tool, and the session count finds it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include "base/platform/process.h"
#include "desktop/src/launch/commands.h"
#include "desktop/src/launch/sessions.h"
#include "desktop/src/launch/terminal_runs.h"
#include "tests/desktop/sidecar_fakes.h"
#include "tests/support/fake_service.h"
#include "tests/support/file_snapshot.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_dir.h"

namespace tollvane::desktop::launch {
namespace {

using namespace std::chrono_literals;

bool waitFor(const std::function<bool()>& done, std::chrono::seconds guard) {
  const auto until = std::chrono::steady_clock::now() + guard;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// A virtual X server of the test's own, its display in DISPLAY.
class VirtualDisplay : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!platform::lookPath("Xvfb")) return;
    platform::SpawnOptions opt;
    // -noreset: by default the server resets each time its last client
    // leaves, and refuses whoever connects meanwhile. Before the terminal is
    // up, the key presser's short connections are often the only clients.
    opt.argv = {"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", "1280x800x24"};
    opt.in = opt.err = platform::Stdio::Null;
    opt.out = platform::Stdio::Pipe;
    opt.newProcessGroup = true;
    auto child = platform::spawn(opt);
    if (!child) return;
    std::string number;
    char c;
    while (::read(child->stdoutFd(), &c, 1) == 1 && c != '\n') number += c;
    if (number.empty()) return;
    server_ = std::move(*child);
    display_ = ":" + number;
    env_.set("DISPLAY", display_);
    // The terminals drawn on it keep caches in the user's cache folder
    // (alacritty's OpenGL its shaders): theirs go with the display.
    caches_.emplace();
    env_.set("XDG_CACHE_HOME", caches_->path().string());
  }
  void TearDown() override {
    if (server_) {
      (void)server_->kill(true);
      (void)server_->wait();
    }
    caches_.reset();
  }
  const std::string& display() const { return display_; }

 private:
  std::optional<platform::Child> server_;
  std::string display_;
  std::optional<testsupport::TempDir> caches_;
  testsupport::ScopedEnv env_;
};

VirtualDisplay* gDisplay = static_cast<VirtualDisplay*>(::testing::AddGlobalTestEnvironment(new VirtualDisplay));

// The system's own starter, on a machine whose PATH is the system's.
LaunchHost systemHost() {
  auto host = system_launch_host();
  host.machine.platform = TargetPlatform::Linux;
  host.machine.getenv = [](const std::string& name) -> std::optional<std::string> {
    if (name == "PATH") return std::string("/usr/local/bin:/usr/bin:/bin");
    return platform::getenv(name);
  };
  return host;
}

// Processes whose command line mentions `marker`.
int processesMentioning(const std::string& marker) {
  int n = 0;
  for (const auto& p : platform::listProcesses())
    for (const auto& a : p.argv)
      if (a.find(marker) != std::string::npos) {
        ++n;
        break;
      }
  return n;
}

TEST(RealTerminals, RunTheCommandInTheFolderWithExactlyItsWords) {
  if (gDisplay->display().empty()) GTEST_SKIP() << "no Xvfb";
  int ran = 0;
  for (const char* id : {"xterm", "alacritty", "x-terminal-emulator"}) {
    SCOPED_TRACE(id);
    if (!platform::lookPath(id)) {
      std::cerr << "skipped " << id << ": not installed\n";
      continue;
    }
    testsupport::TempDir dir;
    auto out = dir / "argv.bin";
    auto program = dir / "bin" / "rec ord";
    fs::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\npwd > '" << (dir / "cwd.txt").string()
                           << ".tmp'\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" << out.string() << "'\nmv '"
                           << (dir / "cwd.txt").string() << ".tmp' '" << (dir / "cwd.txt").string() << "'\n";
    fs::permissions(program, fs::perms::owner_all);
    auto folder = dir / "it's a \"dir\" $HOME \u00e9";
    fs::create_directories(folder);
    const std::vector<std::string> words = {"use",        "claude",    "it's",        "\"q\"",
                                            "$HOME `id`", "two words", "\u4e2d\u6587"};
    auto r = launch_in_terminal(systemHost(), program, words, folder, std::string(id));
    ASSERT_TRUE(r) << codeOf(r);
    ASSERT_TRUE(waitFor([&] { return fs::exists(dir / "cwd.txt"); }, 30s)) << "the terminal never ran the program";
    std::string expected;
    for (const auto& w : words) expected += w + '\0';
    EXPECT_EQ(testsupport::readText(out), expected);
    EXPECT_EQ(testsupport::readText(dir / "cwd.txt"), fs::canonical(folder).string() + "\n");
    // The terminal ends with its program: nothing is left running.
    EXPECT_TRUE(waitFor([&] { return processesMentioning(dir.path().string()) == 0; }, 20s));
    ++ran;
  }
  if (ran == 0) GTEST_SKIP() << "no terminal of the catalogue installed";
}

TEST(RealTerminals, ATerminalThatFailsAtOnceStillCountsAsStarted) {
  if (!platform::lookPath("xterm")) GTEST_SKIP() << "xterm not installed";
  // Without a display xterm exits at once: the start itself succeeded, and
  // nothing is left running.
  testsupport::ScopedEnv noDisplay("DISPLAY", std::nullopt);
  testsupport::TempDir dir;
  auto r = launch_in_terminal(systemHost(), "/bin/true", {dir.path().string()}, dir.path(), std::string("xterm"));
  EXPECT_TRUE(r) << codeOf(r);
  EXPECT_TRUE(waitFor([&] { return processesMentioning(dir.path().string()) == 0; }, 20s));
}

#ifdef TOLLVANE_SIDECAR
// The whole way: the real sidecar, signed in against the fake service, is
// opened by configure_and_open_cli in a real xterm in the chosen folder; its
// `use aider --group auto` starts a fake aider there, and the session count
// finds the sidecar running.
TEST(RealTerminals, ConfigureAndOpenRunsTheSidecarsUseInTheFolder) {
  if (gDisplay->display().empty()) GTEST_SKIP() << "no Xvfb";
  if (!platform::lookPath("xterm")) GTEST_SKIP() << "xterm not installed";
  const std::string key = "sk-relay-launch-1";
  testsupport::ProgramRunner runner(fs::canonical(TOLLVANE_SIDECAR).string());
  auto& service = runner.service();
  service.setTokens({base::ojson{
      {"id", 7}, {"key", key}, {"status", 1}, {"name", "auto"}, {"group", "auto"}, {"system_managed", true}}});
  service.setRelayKeys({key});
  service.route(
      "GET", "/v1/models",
      testsupport::FakeReply::JSON(
          {{"object", "list"}, {"data", {base::ojson{{"id", "gpt-5"}, {"supported_endpoint_types", {"openai"}}}}}}));
  fs::create_directories(runner.configDir());
  std::ofstream(runner.configDir() / "credentials.json") << base::ojson{
      {"api_base", service.url()},
      {"access_token", "access-1"},
      {"user_id", 42},
      {"username", "alice"}}.dump();
  fs::permissions(runner.configDir() / "credentials.json", fs::perms::owner_read | fs::perms::owner_write);
  const auto out = runner.root() / "out";
  fs::create_directories(out);
  // The fake aider notes its folder, words and language, then stays until
  // told to go.
  runner.tool("aider", "pwd > '" + (out / "cwd").string() + ".tmp'\nprintf '%s\\n' \"$@\" > '" +
                           (out / "args").string() + "'\nprintf '%s' \"$TOLLVANE_LANG\" > '" + (out / "lang").string() +
                           "'\nmv '" + (out / "cwd").string() + ".tmp' '" + (out / "cwd").string() +
                           "'\nwhile [ ! -e '" + (out / "stop").string() + "' ]; do sleep 0.1; done\n");
  runner.useInThisProcess();
  testsupport::ScopedEnv env;
  env.set("PATH", runner.bin().string() + ":/usr/local/bin:/usr/bin:/bin").set("NO_PROXY", "127.0.0.1");
  // xterm records what it shows, so that a failure can say what the sidecar
  // printed before the terminal closed.
  const auto screenLog = runner.root() / "terminal.log";
  std::ofstream(runner.root() / "xterm.resources")
      << "XTerm*logging: true\nXTerm*logFile: " << screenLog.string() << "\n";
  env.set("XENVIRONMENT", (runner.root() / "xterm.resources").string());
  auto folder = runner.root() / "work" / "my project";
  fs::create_directories(folder);

  testing::SidecarApp app;
  app.program = fs::canonical(TOLLVANE_SIDECAR);
  auto host = system_launch_host();
  host.machine.platform = TargetPlatform::Linux;
  // How the run ended reaches the app through the wrapper's folder.
  std::mutex endsLock;
  std::vector<std::string> ends;
  TerminalRuns runs;
  runs.setSink([&](const TerminalRunEnd& end) {
    std::lock_guard l(endsLock);
    ends.push_back(end.toJSON().dump());
  });
  auto r = configure_and_open_cli(app, host, {runs, "ja"}, CliTool::Aider, folder.string(), std::string("xterm"));
  ASSERT_TRUE(r) << codeOf(r);
  // What the terminal shows, for the record (and for a failure's reader).
  auto screenshot = [] {
    if (!platform::lookPath("import")) return;
    fs::create_directories(TOLLVANE_LAUNCH_ARTIFACTS);
    platform::SpawnOptions shot;
    shot.argv = {"import", "-window", "root", std::string(TOLLVANE_LAUNCH_ARTIFACTS) + "/launch-xterm.png"};
    shot.in = shot.out = shot.err = platform::Stdio::Null;
    (void)platform::run(shot, 20s);
  };
  // The client asks its first-run questions in the terminal (how to launch
  // tools, …): the user takes each default with Return.
  auto pressReturn = [] {
    platform::SpawnOptions key;
    key.argv = {"sh", "-c",
                "w=$(xdotool search --onlyvisible --class xterm | head -n 1) && [ -n \"$w\" ] && "
                "xdotool windowfocus --sync \"$w\" key Return"};
    key.in = key.out = key.err = platform::Stdio::Null;
    (void)platform::run(key, 10s);
  };
  if (!waitFor(
          [&] {
            if (fs::exists(out / "cwd")) return true;
            if (platform::lookPath("xdotool")) pressReturn();
            return fs::exists(out / "cwd");
          },
          40s)) {
    screenshot();
    // The log holds the terminal's control sequences and a blank line for
    // each Return pressed; its text is enough.
    std::string shown =
        std::regex_replace(testsupport::readText(screenLog), std::regex("\x1b\\[[0-9;?]*[A-Za-z]|\r"), "");
    shown = std::regex_replace(shown, std::regex("\n[ \t]*(\n[ \t]*)+"), "\n");
    const fs::path shot = fs::path(TOLLVANE_LAUNCH_ARTIFACTS) / "launch-xterm.png";
    FAIL() << "the tool never ran in the terminal" << (fs::exists(shot) ? "; see " + shot.string() : std::string())
           << ". The terminal showed:\n"
           << shown;
  }
  EXPECT_EQ(testsupport::readText(out / "cwd"), fs::canonical(folder).string() + "\n");
  EXPECT_EQ(testsupport::readText(out / "lang"), "ja");
  std::string sessions;
  waitFor(
      [&] {
        sessions = active_cli_sessions(host, app.program)->dump();
        return sessions != "[]";
      },
      10s);
  EXPECT_EQ(sessions, R"([{"target_id":"aider","count":1}])");
  screenshot();
  std::ofstream(out / "stop") << "";
  EXPECT_TRUE(waitFor([&] { return active_cli_sessions(host, app.program)->dump() == "[]"; }, 30s));
  EXPECT_TRUE(waitFor(
      [&] {
        std::lock_guard l(endsLock);
        return !ends.empty();
      },
      30s));
  std::lock_guard l(endsLock);
  EXPECT_EQ(ends, (std::vector<std::string>{R"({"target_id":"aider","kind":"open","status":0})"}));
}
#endif

}  // namespace
}  // namespace tollvane::desktop::launch
