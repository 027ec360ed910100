// The built `tollvane` run as a real process: exit statuses, which stream gets
// what, and the console test with redirected standard streams.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "base/platform/process.h"
#include "tests/support/program_runner.h"

namespace {

namespace fs = std::filesystem;

class EntryE2E : public ::testing::Test {
 protected:
  tollvane::platform::Captured run(std::vector<std::string> args) { return runner.run(std::move(args)); }
  tollvane::testsupport::ProgramRunner runner{TOLLVANE_BIN};
  const fs::path& root_ = runner.root();
};

TEST_F(EntryE2E, NoWordsWithoutConsolePrintsUsageAndExits2) {
  auto r = run({});
  EXPECT_EQ(r.status.shellStatus(), 2);
  EXPECT_EQ(r.out.rfind("tollvane — the Tollvane CLI\n\nUSAGE\n", 0), 0u) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(fs::exists(root_ / "xdg")) << "no files written, no update check";
}

TEST_F(EntryE2E, UnknownCommandExits2WithUsageOnStderr) {
  auto r = run({"frobnicate"});
  EXPECT_EQ(r.status.shellStatus(), 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("unknown command \"frobnicate\"\n\ntollvane — the Tollvane CLI\n", 0), 0u) << r.err;
}

TEST_F(EntryE2E, VersionLine) {
  auto r = run({"-v"});
  EXPECT_EQ(r.status.shellStatus(), 0);
  EXPECT_TRUE(std::regex_match(r.out, std::regex(R"(tollvane [0-9][^ ]* \(commit [0-9a-f]{12}(-dirty)?\)\n)")))
      << r.out;
}

TEST_F(EntryE2E, ErrorsExit1WithLocalisedLine) {
  auto r = run({"version", "extra"});
  EXPECT_EQ(r.status.shellStatus(), 1);
  EXPECT_EQ(r.err, "Error: unknown version subcommand \"extra\" (try: update, uninstall)\n");
  runner.setEnv("LANG", "fr_FR.UTF-8");
  r = run({"checkin"});
  EXPECT_EQ(r.status.shellStatus(), 1);
  EXPECT_EQ(r.err, "Erreur: non connecté — lancez d'abord 'tollvane auth login'\n");
}

TEST_F(EntryE2E, HelpWordsExit0) {
  for (auto w : {"help", "--help", "-h"}) {
    auto r = run({w, "ignored"});
    EXPECT_EQ(r.status.shellStatus(), 0) << w;
    EXPECT_EQ(r.out.rfind("tollvane — the Tollvane CLI", 0), 0u);
  }
}

// Runs tollvane without words with standard input on a pseudo-terminal and
// standard output either on the same terminal or on a pipe; returns the exit
// status and what reached the pipe.
struct PtyRun {
  int status = -1;
  std::string piped;
};

PtyRun runOnPty(bool stdoutOnTerminal, const tollvane::testsupport::ProgramRunner& runner) {
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {};
  int pipefd[2];
  if (::pipe(pipefd) != 0) return {};
  // Made before the fork: the child only calls what is safe there.
  std::vector<std::string> entries = {"TERM=dumb"};
  for (const auto& [name, value] : runner.env()) entries.push_back(name + "=" + value);
  std::vector<const char*> envp;
  for (const auto& e : entries) envp.push_back(e.c_str());
  envp.push_back(nullptr);
  const char* argv[] = {TOLLVANE_BIN, nullptr};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::dup2(slave, 0);
    ::dup2(stdoutOnTerminal ? slave : pipefd[1], 1);
    ::dup2(pipefd[1], 2);
    ::close(master), ::close(slave), ::close(pipefd[0]), ::close(pipefd[1]);
    ::execve(TOLLVANE_BIN, const_cast<char**>(argv), const_cast<char**>(envp.data()));
    ::_exit(127);
  }
  ::close(slave);
  ::close(pipefd[1]);
  // Drain the terminal while the child runs and hang it up once the child
  // has drawn on it (a menu waiting for keys then reads end of input instead
  // of hanging), or after a bound for a child that never draws. Hanging up
  // at a fixed moment instead could come before a slow start (the sanitizer
  // build) has even looked at its terminal.
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  ::fcntl(pipefd[0], F_SETFL, O_NONBLOCK);
  PtyRun r;
  char buf[4096];
  const auto hangUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    pollfd fds[2] = {{pipefd[0], POLLIN, 0}, {master, POLLIN, 0}};
    ::poll(fds, master >= 0 ? 2 : 1, 100);
    ssize_t n = ::read(pipefd[0], buf, sizeof buf);
    if (n > 0) {
      r.piped.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) break;
    if (master >= 0) {
      bool drew = (fds[1].revents & POLLIN) && ::read(master, buf, sizeof buf) > 0;
      if (drew || std::chrono::steady_clock::now() >= hangUpAt) ::close(master), master = -1;
    }
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  ::close(pipefd[0]);
  if (master >= 0) ::close(master);
  return r;
}

TEST_F(EntryE2E, ConsoleTestNeedsBothStandardStreams) {
  // Input on a terminal but output redirected: not interactive, so the usage and status 2.
  PtyRun redirected = runOnPty(false, runner);
  EXPECT_EQ(redirected.status, 2);
  EXPECT_EQ(redirected.piped.rfind("tollvane — the Tollvane CLI", 0), 0u) << redirected.piped;

  // Both on a terminal: the interactive path (launcher), never the usage with status 2.
  PtyRun console = runOnPty(true, runner);
  EXPECT_NE(console.status, 2);
  EXPECT_EQ(console.piped.find("USAGE"), std::string::npos) << console.piped;
}

}  // namespace
