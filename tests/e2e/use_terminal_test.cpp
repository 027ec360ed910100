// `tollvane use` on a real terminal (a tmux pane of its own): the first
// launch asks for the terminal mode, the model and dangerous mode; pressing
// Enter everywhere keeps the native terminal and leaves dangerous mode off.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/fs.h"
#include "base/json.h"
#include "base/platform/process.h"
#include "tests/support/fake_service.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tollvane::base::ojson;
namespace platform = tollvane::platform;

class UseTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::lookPath("tmux")) GTEST_SKIP() << "tmux is not installed";
    for (const char* d : {"home", "bin", "out", "xdg/tollvane"}) fs::create_directories(dir_ / d);
    service_.setTokens(
        {ojson{{"id", 1}, {"key", "sk-term-1"}, {"status", 1}, {"group", ""}, {"system_managed", true}}});
    service_.setModels({ojson{{"id", "gemini-2.5-pro"}, {"supported_endpoint_types", {"gemini"}}},
                        ojson{{"id", "gemini-2.5-flash"}, {"supported_endpoint_types", {"gemini"}}}});
    std::ofstream(dir_ / "xdg/tollvane/credentials.json")
        << ojson{{"api_base", service_.url()}, {"access_token", "a"}, {"user_id", 1}}.dump();
    fs::permissions(dir_ / "xdg/tollvane/credentials.json", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    const fs::path tool = dir_ / "bin" / "gemini";
    std::ofstream(tool) << "#!/bin/sh\nenv > \"$FAKE_TOOL_OUT/env\"\nprintf '%s\\n' \"$@\" > \"$FAKE_TOOL_OUT/args\"\n";
    fs::permissions(tool, fs::perms::owner_all);
  }
  ~UseTerminal() override { tmux({"kill-server"}); }

  std::string tmux(std::vector<std::string> args) {
    platform::SpawnOptions opt;
    opt.argv = {"tmux", "-S", socket_};
    opt.argv.insert(opt.argv.end(), args.begin(), args.end());
    opt.in = platform::Stdio::Null;
    auto r = platform::run(opt, 10s);
    return r ? r->out : std::string();
  }
  void start(const std::string& words) {
    const std::string d = dir_.path().string();
    std::string cmd = "env -i PATH=" + d + "/bin:/usr/bin:/bin HOME=" + d + "/home XDG_CONFIG_HOME=" + d +
                      "/xdg TOLLVANE_NO_UPDATE_CHECK=1 NO_PROXY=127.0.0.1 TERM=xterm-256color FAKE_TOOL_OUT=" + d +
                      "/out " + TOLLVANE_BIN + " use " + words + "; echo EXIT=$?; sleep 30";
    tmux({"new-session", "-d", "-x", "100", "-y", "30", cmd});
  }
  std::string screen() { return tmux({"capture-pane", "-p"}); }
  bool waitFor(const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "screen never showed " << text << ":\n" << screen();
    return false;
  }
  void enter() { tmux({"send-keys", "-t", "0", "Enter"}); }

  tollvane::testsupport::TempDir dir_;
  std::string socket_ = (dir_ / "tmux.sock").string();
  tollvane::testsupport::FakeService service_;
};

TEST_F(UseTerminal, FirstLaunchQuestionsKeepTheSafeDefaults) {
  start("gemini");
  ASSERT_TRUE(waitFor("How should Tollvane launch coding tools?"));
  EXPECT_NE(screen().find("(tmux is not installed)"), std::string::npos) << screen();
  enter();
  ASSERT_TRUE(waitFor("Pick a model for gemini (routed via Tollvane):"));
  enter();
  ASSERT_TRUE(waitFor("(skips every safety prompt)"));
  enter();
  ASSERT_TRUE(waitFor("EXIT=0"));
  EXPECT_NE(screen().find("Launching gemini against " + service_.url()), std::string::npos) << screen();

  auto settings =
      tollvane::base::parseStrict(tollvane::base::readFile(dir_ / "xdg/tollvane/settings.json").value_or(""));
  ASSERT_TRUE(settings.ok());
  EXPECT_EQ((*settings)["terminal_mode"], "native");
  EXPECT_EQ((*settings)["dangerous_mode"], false);
  const std::string args = tollvane::base::readFile(dir_ / "out/args").value_or("?");
  EXPECT_EQ(args.find("--yolo"), std::string::npos) << args;
  const std::string env = tollvane::base::readFile(dir_ / "out/env").value_or("");
  EXPECT_NE(env.find("GEMINI_MODEL=gemini-2.5-flash\n"), std::string::npos) << "the smallest id was preselected";
}

}  // namespace
