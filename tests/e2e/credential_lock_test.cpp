// The credentials lock between real processes: a Python process holds byte 0
// of credentials.lock with its own lock call, and the built `tollvane` waits
// for it (sign-out) or gives up after 5 seconds (`auth credential`); Ctrl+C
// ends any of these waits at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "base/platform/process.h"
#include "cli/internal/cliprompt/prompt_io.h"
#include "tests/support/lock_waiters.h"
#include "tests/support/program_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tollvane::platform::SpawnOptions;
using tollvane::platform::Stdio;

class CredentialLockE2E : public ::testing::Test {
 protected:
  tollvane::testsupport::ProgramRunner runner{TOLLVANE_BIN};
  fs::path configDir = runner.configDir();
  std::optional<tollvane::testsupport::StartedProgram> holder;

  void SetUp() override {
    fs::create_directories(configDir);
    // Another implementation's byte-range lock on byte 0 (a POSIX record lock).
    SpawnOptions opt = runner.options({});
    opt.argv = {"python3", "-c",
                "import fcntl, os, sys\n"
                "fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o600)\n"
                "fcntl.lockf(fd, fcntl.LOCK_EX, 1, 0)\n"
                "print('locked', flush=True)\n"
                "sys.stdin.readline()\n"
                "fcntl.lockf(fd, fcntl.LOCK_UN, 1, 0)\n"
                "print('released', flush=True)\n",
                (configDir / "credentials.lock").string()};
    opt.in = Stdio::Pipe;
    opt.out = Stdio::Pipe;
    holder.emplace(runner.start(opt));
    ASSERT_TRUE(*holder);
    ASSERT_EQ(tollvane::cliprompt::readLineFromFd((*holder)->stdoutFd()).text, "locked");
  }
  void TearDown() override {
    if (!holder) return;
    (*holder)->closeStdin();
    (void)holder->wait();
  }
  void releaseHolder() {
    ASSERT_EQ(::write((*holder)->stdinFd(), "\n", 1), 1);
    EXPECT_EQ(tollvane::cliprompt::readLineFromFd((*holder)->stdoutFd()).text, "released");
  }
};

TEST_F(CredentialLockE2E, CredentialCommandGivesUpAfterFiveSeconds) {
  auto start = Clock::now();
  auto r = runner.run({"auth", "credential"});
  auto took = Clock::now() - start;
  EXPECT_EQ(r.status.shellStatus(), 1);
  EXPECT_NE(r.err.find("i/o timeout"), std::string::npos) << r.err;
  EXPECT_GE(took, 5s);
  // Gives up rather than waits for ever; the margin is for starting and
  // ending the program on a loaded machine.
  EXPECT_LT(took, 10s);
}

TEST_F(CredentialLockE2E, SignOutWaitsForTheHolder) {
  SpawnOptions opt = runner.options({"auth", "logout"});
  opt.out = Stdio::Pipe;
  opt.err = Stdio::Pipe;
  auto child = runner.start(opt);
  ASSERT_TRUE(child);
  ASSERT_TRUE(tollvane::testsupport::waitForLockWaiter(configDir / "credentials.lock"));
  auto early = child->tryWait();
  ASSERT_TRUE(early.ok());
  EXPECT_FALSE(early->has_value()) << "signed out while another process held the lock";
  releaseHolder();
  auto st = child.wait();
  ASSERT_TRUE(st.has_value()) << "sign-out never finished after the lock was released";
  EXPECT_EQ(st->shellStatus(), 0);
}

// A status query at a terminal says why it waits, before it waits.
TEST_F(CredentialLockE2E, StatusSaysThatItWaits) {
  SpawnOptions opt = runner.options({"auth", "status"});
  opt.out = Stdio::Pipe;
  opt.err = Stdio::Pipe;
  auto child = runner.start(opt);
  ASSERT_TRUE(child);
  ASSERT_TRUE(tollvane::testsupport::waitForLockWaiter(configDir / "credentials.lock"));
  std::string err;
  EXPECT_TRUE(child.readErr(err, "waiting for another tollvane process to release the credentials lock")) << err;
  releaseHolder();
  auto st = child.wait();
  ASSERT_TRUE(st.has_value());
  EXPECT_EQ(st->shellStatus(), 1) << "not signed in";
}

// Ctrl+C while a command waits for the lock ends the wait and the command
// with the interrupted status at once, not through the forced end that comes
// 1.5 s after a stop nothing watches. The bound is loose for a loaded
// machine and still far below that.
TEST_F(CredentialLockE2E, CtrlCEndsAWaitForTheLockAtOnce) {
  runner.writeConfig("credentials.json",
                     "{\"api_base\": \"" + runner.service().url() + "\", \"access_token\": \"acc\", \"user_id\": 7}");
  runner.tool("crush", "exit 0");
  const std::vector<std::vector<std::string>> commands = {
      {"auth", "status"},      // waits within its two minutes
      {"auth", "credential"},  // waits within its own 5 s
      {"auth", "logout"},
      {"use", "crush", "--model", "gpt-5"},  // the launch's relay-key lookup
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    SpawnOptions opt = runner.options(args);
    opt.out = Stdio::Null;
    opt.err = Stdio::Null;
    auto child = runner.start(opt);
    ASSERT_TRUE(child);
    ASSERT_TRUE(tollvane::testsupport::waitForLockWaiter(configDir / "credentials.lock"));
    const auto signalled = Clock::now();
    ASSERT_FALSE(child->signal(SIGINT));
    auto st = child.wait();  // looks every 10 ms
    const auto took = Clock::now() - signalled;
    ASSERT_TRUE(st.has_value());
    EXPECT_EQ(st->shellStatus(), 130);
    EXPECT_LT(took, 800ms) << "ended " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                           << " ms after Ctrl+C";
  }
}

}  // namespace
