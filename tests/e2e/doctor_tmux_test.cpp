// `tollvane doctor` on a real terminal (tmux) against the fake service: the
// table with colour, and without any escape sequence under NO_COLOR.
#include <filesystem>

#include <gtest/gtest.h>

#include "base/platform/process.h"
#include "sdk/config/config.h"
#include "tests/support/fake_service.h"
#include "tests/support/program_runner.h"
#include "tests/support/tmux_pane.h"

namespace {

namespace fs = std::filesystem;
using tollvane::testsupport::FakeReply;

class DoctorTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    runner.tool("claude", "");
    runner.setEnv("PATH", runner.bin().string()).setEnv("TERM", "xterm-256color");
    runner.useInThisProcess();
    svc_.route("GET", "/api/status", FakeReply::Envelope({{"quota_per_unit", 500000}}));
    svc_.route("GET", "/api/user/self", FakeReply::Envelope({{"id", 7}, {"username", "ann"}}));
    svc_.setTokens({{{"id", 4}, {"status", 1}, {"key", "sk-4"}}});
    tollvane::config::Credentials c;
    c.APIBase = svc_.url();
    c.AccessToken = "acc";
    c.UserID = 7;
    c.RelayKey = "sk-4";
    ASSERT_FALSE(tollvane::config::Store(runner.configDir()).Save(c));
  }
  // Runs doctor in a pane, with `extra` in its environment, and returns the
  // screen with its escape sequences.
  std::string run(const tollvane::platform::Env& extra = {}) {
    for (const auto& [name, value] : extra) runner.setEnv(name, value);
    tollvane::testsupport::TmuxPane pane(runner.root());
    pane.start(runner.commandLine("doctor claude") + "; echo EXIT=$?; read x", 120, 40);
    EXPECT_TRUE(pane.waitFor("EXIT=", std::chrono::seconds(30)));
    return pane.tmux({"capture-pane", "-p", "-e"});
  }
  tollvane::testsupport::ProgramRunner runner{TOLLVANE_BIN};
  tollvane::testsupport::FakeService& svc_ = runner.service();
};

TEST_F(DoctorTmux, ColouredTableOnATerminal) {
  const std::string screen = run();
  EXPECT_NE(screen.find("\x1b["), std::string::npos) << screen;
  for (const char* text : {"Account", "credentials cached", "logged in as ann (id=7)", "Gateway",
                           "quota_per_unit=500000", "Tools on PATH", "claude", "Result: ", "EXIT=0"})
    EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
}

TEST_F(DoctorTmux, NoColorMeansNoEscapes) {
  const std::string screen = run({{"NO_COLOR", "1"}});
  EXPECT_EQ(screen.find("\x1b["), std::string::npos) << screen;
  EXPECT_NE(screen.find("   ok     session authenticated         logged in as ann (id=7)"), std::string::npos)
      << screen;
  EXPECT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
}

}  // namespace

namespace {

// Signed out, as the desktop app runs it: the one-row report on standard
// output, the error line on standard error, exit status 1.
TEST(DoctorE2E, FailedCheckExitsOneWithTheReportPrinted) {
  tollvane::testsupport::ProgramRunner runner(TOLLVANE_BIN);
  auto r = runner.run({"doctor", "--format=json"});
  EXPECT_EQ(r.status.shellStatus(), 1);
  EXPECT_EQ(r.out, R"({"version":1,"status":"fail","checks":[{"section":"Account","name":"credentials cached",)"
                   R"("status":"fail","detail":"not logged in","hint":"run 'tollvane auth login' first"}]})"
                   "\n");
  EXPECT_EQ(r.err, "Error: doctor reported failures (see rows above)\n");
}

}  // namespace
