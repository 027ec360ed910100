// `tollvane use` on a real terminal (a tmux pane of its own): the first
// launch asks for the terminal mode, the model and dangerous mode; pressing
// Enter everywhere keeps the native terminal and leaves dangerous mode off.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "base/fs.h"
#include "base/json.h"
#include "base/platform/process.h"
#include "tests/support/fake_service.h"
#include "tests/support/program_runner.h"
#include "tests/support/tmux_pane.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tollvane::base::ojson;
namespace platform = tollvane::platform;

class UseTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so nothing below is
    // prepared without tmux.
    if (!platform::lookPath("tmux")) GTEST_SKIP() << "tmux is not installed";
    fs::create_directories(dir_ / "out");
    runner.setEnv("NO_PROXY", "127.0.0.1")
        .setEnv("TERM", "xterm-256color")
        .setEnv("FAKE_TOOL_OUT", (dir_ / "out").string());
    service_.setTokens(
        {ojson{{"id", 1}, {"key", "sk-term-1"}, {"status", 1}, {"group", ""}, {"system_managed", true}}});
    // The larger id comes first on purpose: "gemini-2.5-flash" sorts before "gemini-2.5-pro", so a
    // menu that kept the service's order would preselect the other one.
    service_.setModels({ojson{{"id", "gemini-2.5-pro"}, {"supported_endpoint_types", {"gemini"}}},
                        ojson{{"id", "gemini-2.5-flash"}, {"supported_endpoint_types", {"gemini"}}}});
    runner.writeConfig("credentials.json",
                       ojson{{"api_base", service_.url()}, {"access_token", "a"}, {"user_id", 1}}.dump());
    // One argument per line; the script ends with printf's status, 0, which the test then expects
    // as EXIT=0.
    runner.tool("gemini", "env > \"$FAKE_TOOL_OUT/env\"\nprintf '%s\\n' \"$@\" > \"$FAKE_TOOL_OUT/args\"");
  }

  void start(const std::string& words) {
    // The echo must follow the command directly, or $? would be another command's status. The
    // sleep keeps the pane open so that its last screen can still be read.
    pane_.start(runner.commandLine("use " + words) + "; echo EXIT=$?; sleep 30", 100, 30);
  }
  std::string screen() { return pane_.screen(); }
  bool waitFor(const std::string& text) { return pane_.waitFor(text); }
  void enter() { pane_.keys({"Enter"}); }

  tollvane::testsupport::ProgramRunner runner{TOLLVANE_BIN};
  // This member and the two below are set up from runner, so runner has to be declared before
  // them.
  const fs::path& dir_ = runner.root();
  tollvane::testsupport::FakeService& service_ = runner.service();
  tollvane::testsupport::TmuxPane pane_{runner.root()};
};

TEST_F(UseTerminal, FirstLaunchQuestionsKeepTheSafeDefaults) {
  start("gemini");
  ASSERT_TRUE(waitFor("How should Tollvane launch coding tools?"));
  // The tmux row gives one reason it cannot be chosen.
  EXPECT_NE(screen().find("tmux session (unavailable for this client)"), std::string::npos) << screen();
  EXPECT_EQ(screen().find("(tmux is not installed)"), std::string::npos) << screen();
  // Enter goes out only after its question is on the screen, so each press answers the question it
  // is meant for.
  enter();
  ASSERT_TRUE(waitFor("Pick a model for gemini (routed via Tollvane):"));
  enter();
  ASSERT_TRUE(waitFor("(skips every safety prompt)"));
  enter();
  ASSERT_TRUE(waitFor("EXIT=0"));
  EXPECT_NE(screen().find("Launching gemini against " + service_.url()), std::string::npos) << screen();

  auto settings =
      tollvane::base::parseStrict(tollvane::base::readFile(runner.configDir() / "settings.json").value_or(""));
  ASSERT_TRUE(settings.ok());
  EXPECT_EQ((*settings)["terminal_mode"], "native");
  EXPECT_EQ((*settings)["dangerous_mode"], false);
  const std::string args = tollvane::base::readFile(dir_ / "out/args").value_or("?");
  EXPECT_EQ(args.find("--yolo"), std::string::npos) << args;
  const std::string env = tollvane::base::readFile(dir_ / "out/env").value_or("");
  // The newline in the searched text makes the id match to its end, so a longer id with the same
  // beginning would not pass.
  EXPECT_NE(env.find("GEMINI_MODEL=gemini-2.5-flash\n"), std::string::npos) << "the smallest id was preselected";
}

}  // namespace
