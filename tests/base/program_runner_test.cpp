// The shared runner of built programs: the environment it gives them, the
// cap and the deadline of a run, the shell form of its command, and the
// clean-up of processes that outlive the test.
#include "tests/support/program_runner.h"

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/strings.h"

namespace tollvane::testsupport {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Sorting makes the comparison independent of the order in which a program prints its variables.
// The result is in byte order, so an expected list must be too. The newline that ends the text
// adds no empty entry.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ProgramRunner, GivesOnlyItsOwnFoldersAndTheNoUpdateSwitch) {
  ProgramRunner r("/usr/bin/env");
  const std::string root = r.root().string();
  auto got = r.run({});
  EXPECT_EQ(got.status.shellStatus(), 0);
  // The whole list is compared, so a variable that leaked in from the test's own environment would
  // fail here as an extra line.
  EXPECT_EQ(lines(got.out), (std::vector<std::string>{
                                "HOME=" + root + "/home",
                                "PATH=" + root + "/bin:/usr/bin:/bin",
                                "TOLLVANE_NO_UPDATE_CHECK=1",
                                "XDG_CACHE_HOME=" + root + "/cache",
                                "XDG_CONFIG_HOME=" + root + "/xdg",
                                "XDG_DATA_HOME=" + root + "/data",
                            }));
  EXPECT_TRUE(fs::is_directory(r.home()));
  EXPECT_TRUE(fs::is_directory(r.bin()));
  EXPECT_FALSE(fs::exists(r.root() / "xdg")) << "a program that writes nothing leaves no configuration folder";
  EXPECT_EQ(r.configDir(), r.root() / "xdg" / "tollvane");
  // configDir() follows the runner's current environment: once the variable is gone, it falls back
  // to .config under the home folder.
  r.unsetEnv("XDG_CONFIG_HOME");
  EXPECT_EQ(r.configDir(), r.home() / ".config" / "tollvane");
}

TEST(ProgramRunner, FakeToolsOnPathAndConfigurationFiles) {
  ProgramRunner r("/bin/sh");
  r.tool("greet", "echo \"hello $1\"");
  r.writeConfig("credentials.json", "{}");
  // The mask leaves just the nine rwx bits, which must come to 0600: no access for group or
  // others.
  EXPECT_EQ(fs::status(r.configDir() / "credentials.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  auto got = r.run({"-c", "greet you; cat \"$XDG_CONFIG_HOME/tollvane/credentials.json\""});
  EXPECT_EQ(got.out, "hello you\n{}");
}

TEST(ProgramRunner, InputCapAndDeadline) {
  ProgramRunner::Options o;
  // The run that must end in time has a deadline far above what it takes,
  // which a loaded machine can stretch; the one that must not, a short one.
  o.deadline = 10s;
  // The cap counts for each stream on its own: of the 16 input bytes that cat echoes, the first 10
  // are kept, while the 4 bytes on stderr still arrive whole.
  o.cap = 10;
  ProgramRunner r("/bin/sh", o);
  auto echoed = r.run({"-c", "cat; echo err >&2"}, "0123456789abcdef");
  EXPECT_EQ(echoed.out, "0123456789");
  EXPECT_EQ(echoed.err, "err\n");
  o.deadline = 1s;
  ProgramRunner impatient("/bin/sh", o);
  platform::Captured slow;
  // A run past its deadline reports a test failure itself. The macro expects exactly one such
  // failure with this text and keeps it from failing the test, and the assignment inside still
  // delivers the result checked next.
  EXPECT_NONFATAL_FAILURE(slow = impatient.run({"-c", "sleep 30"}), "still ran at the deadline");
  EXPECT_TRUE(slow.timedOut);
}

TEST(ProgramRunner, StartedProgramReadsUntilATextAndWaitsUpToTheDeadline) {
  ProgramRunner::Options o;
  // Far above what the exchange before it takes on a loaded machine.
  o.deadline = 4s;
  ProgramRunner r("/bin/sh", o);
  // The shell blocks in read until the test writes a line, which fixes the order of the exchange.
  // With exec, sleep takes over the shell's pid, so the process waited for is also the one holding
  // the output pipe.
  auto opt = r.options({"-c", "echo ready; read x; echo got $x; exec sleep 30"});
  opt.in = opt.out = platform::Stdio::Pipe;
  auto p = r.start(opt);
  ASSERT_TRUE(p);
  std::string out;
  ASSERT_TRUE(p.readOut(out, "ready\n"));
  ASSERT_EQ(::write(p->stdinFd(), "it\n", 3), 3);
  EXPECT_TRUE(p.readOut(out, "got it\n")) << out;
  EXPECT_FALSE(p.readOut(out, "never")) << "the deadline ends the read";
  const auto t0 = std::chrono::steady_clock::now();
  // An empty result means that no exit came in time. The process has been killed by then, so the
  // final read meets the end of the output instead of blocking.
  EXPECT_FALSE(p.wait().has_value()) << "still running at the deadline";
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
  EXPECT_FALSE(platform::isAlive(p->pid()));
  std::string rest;
  EXPECT_TRUE(p.readOut(rest)) << "killed: its output ends";
}

TEST(ProgramRunner, CommandLineRunsInExactlyThisEnvironment) {
  ProgramRunner r("/bin/sh");
  r.setEnv("ODD", "it's $HOME \"x\"");
  platform::SpawnOptions opt;
  // Two shells parse this: the outer one strips the single quotes, the inner one expands the
  // variables. ODD carries both quote kinds and a dollar sign, so it survives only if its value is
  // quoted for the outer shell. ${USER-unset} gives "unset" only when USER is absent, not when it
  // is empty.
  opt.argv = {"/bin/sh", "-c", r.commandLine("-c 'printf \"%s|%s|%s\" \"$ODD\" \"$HOME\" \"${USER-unset}\"'")};
  opt.in = platform::Stdio::Null;
  auto got = platform::run(opt, 10s);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->out, "it's $HOME \"x\"|" + r.home().string() + "|unset");
}

TEST(ProgramRunner, ThisProcessUsesTheFoldersUntilTheRunnerGoes) {
  // Clears the variable even where the machine sets it, so that the last check can expect it
  // absent. It is declared outside the block to outlive the runner.
  ScopedEnv outside("TOLLVANE_NO_UPDATE_CHECK", std::nullopt);
  const auto before = platform::getenv("HOME");
  {
    ProgramRunner r("/bin/true");
    r.useInThisProcess();
    EXPECT_EQ(platform::getenv("HOME"), r.home().string());
    EXPECT_EQ(platform::getenv("XDG_CONFIG_HOME"), (r.root() / "xdg").string());
    EXPECT_EQ(platform::getenv("TOLLVANE_NO_UPDATE_CHECK"), "1");
  }
  EXPECT_EQ(platform::getenv("HOME"), before);
  EXPECT_FALSE(platform::getenv("TOLLVANE_NO_UPDATE_CHECK"));
}

// A detached program in the runner's environment outlives its starter; the
// runner ends it, and a started one's whole group, when it goes.
TEST(ProgramRunner, EndsEveryProcessItsEnvironmentStarted) {
  int detached = 0, grandchild = 0;
  fs::path root;
  {
    ProgramRunner r("/bin/sh");
    root = r.root();
    // With its output sent to /dev/null, the sleep doesn't hold the run's pipes, and the run can
    // end while it lives on.
    auto d = r.run({"-c", "sleep 300 >/dev/null 2>&1 & echo $!"});
    detached = std::stoi(d.out);
    // Here the shell stays in wait and the sleep keeps the pipe open, so the test reads just up to
    // the first newline to get the pid.
    auto opt = r.options({"-c", "sleep 300 & echo $!; wait"});
    opt.out = platform::Stdio::Pipe;
    auto started = r.start(opt);
    ASSERT_TRUE(started);
    std::string out;
    ASSERT_TRUE(started.readOut(out, "\n"));
    grandchild = std::stoi(out);
    // Both must be alive before the block ends, or their absence afterwards would prove nothing.
    EXPECT_TRUE(platform::isAlive(detached));
    EXPECT_TRUE(platform::isAlive(grandchild));
  }
  // A killed process may take a moment to disappear, so this polls for up to about 2 s (100 times
  // 20 ms) and stops early once both are gone.
  for (int i = 0; i < 100 && (platform::isAlive(detached) || platform::isAlive(grandchild)); ++i)
    std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(platform::isAlive(detached));
  EXPECT_FALSE(platform::isAlive(grandchild));
  EXPECT_FALSE(fs::exists(root));
}

}  // namespace
}  // namespace tollvane::testsupport
