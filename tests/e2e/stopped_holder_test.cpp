// A sign-in that holds the credentials lock and is then stopped (a suspended
// terminal job, a stop signal): the commands that need the lock give up
// after a bounded wait and name the stopped process and what to do, and the
// machine status record, which only reads, does not wait at all.
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/platform/process.h"
#include "cli/internal/credentiallock/credentiallock.h"
#include "tests/e2e/tollvane_fixture.h"

namespace tollvane {
namespace {

using namespace std::chrono_literals;

class StoppedHolderE2E : public testsupport::TollvaneTest {};

TEST_F(StoppedHolderE2E, WaitersOfAStoppedSignInEndAndNameIt) {
  auto login = startSignInHoldingTheLock();
  ASSERT_TRUE(login);
  const int pid = login->pid();
  ASSERT_FALSE(login->signal(SIGSTOP));

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    bool waits;
  };
  const std::vector<Case> cases = {
      {{"auth", "logout"}, 1, "", true},
      {{"auth", "status"}, 1, "", true},
      // Only reads the session: never waits for the lock.
      {{"auth", "status", "--format=json"}, 0, "{\"version\":1,\"signed_in\":false}\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + (c.args.size() > 2 ? " " + c.args[2] : ""));
    const auto t0 = std::chrono::steady_clock::now();
    auto r = runner.run(c.args);
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(r.status.shellStatus(), c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    if (!c.waits) {
      EXPECT_EQ(r.err, "");
      continue;
    }
    const std::string p = std::to_string(pid);
    EXPECT_NE(r.err.find("waiting for process " + p + " (tollvane auth login --format=json-lines --api-base="),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("the credentials lock is held by process " + p + " (tollvane auth login"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("which is stopped: resume it (fg in its terminal, or kill -CONT " + p + ") or end it (kill " +
                         p + "), then try again\n"),
              std::string::npos)
        << r.err;
    // It gave up because the holder stayed stopped, not sooner.
    EXPECT_GE(took, credentiallock::kStoppedHolderWait);
  }
  ASSERT_FALSE(login->signal(SIGCONT));
}

}  // namespace
}  // namespace tollvane
