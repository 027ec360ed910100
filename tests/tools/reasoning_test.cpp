#include <gtest/gtest.h>

#include <fstream>

#include "cli/internal/tools/reasoning.h"
#include "cli/internal/tools/tmux.h"
#include "cli/internal/tools/writers.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tools_test_util.h"

namespace tollvane::tools {
namespace fs = std::filesystem;
namespace {

class ReasoningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    launch.probes().codexModelMetadata = askedOnce([this]() -> base::Result<std::string> {
      ++runs;
      return std::string(R"({"models":[
        {"slug":"gpt-5","default_reasoning_level":" medium ","supported_reasoning_levels":[
          {"effort":""},{"effort":" low "},{"effort":"high"}]},
        {"slug":"gpt-5-mini","supported_reasoning_levels":[]},
        {"slug":"gpt-5-mini","supported_reasoning_levels":[{"effort":"low"}]}]})");
    });
  }
  int runs = 0;
  LaunchEnv launch = launchEnvOf({});
};

TEST_F(ReasoningTest, CodexLevelsFromMetadata) {
  auto r = ReasoningLevels(Find("codex"), Model{"gpt-5"}, launch);
  EXPECT_EQ(r.levels, (std::vector<std::string>{"low", "high"}));
  EXPECT_EQ(r.defaultLevel, "medium");
  EXPECT_TRUE(ReasoningLevels(Find("codex"), Model{"unknown"}, launch).levels.empty());
  // The first entry with the slug decides, even when it lists nothing.
  EXPECT_TRUE(ReasoningLevels(Find("codex"), Model{"gpt-5-mini"}, launch).levels.empty());
  EXPECT_TRUE(ReasoningLevels(Find("codex"), Model{"   "}, launch).levels.empty());
  EXPECT_TRUE(ReasoningLevels(Find("claude"), Model{"gpt-5"}, launch).levels.empty());
  EXPECT_TRUE(ReasoningLevels(nullptr, Model{"gpt-5"}, launch).levels.empty());
  EXPECT_EQ(runs, 1);  // the command runs once
}

TEST_F(ReasoningTest, MetadataFailureIsRemembered) {
  launch.probes().codexModelMetadata = askedOnce([this]() -> base::Result<std::string> {
    ++runs;
    return base::Error::New("exec: \"codex\": executable file not found in $PATH");
  });
  EXPECT_FALSE(launch.probes().codexModelMetadata().ok());
  EXPECT_FALSE(launch.probes().codexModelMetadata().ok());
  EXPECT_TRUE(codexReasoningLevels("gpt-5", launch).levels.empty());
  EXPECT_EQ(runs, 1);
}

TEST_F(ReasoningTest, PiLevels) {
  Model thinking{"m"};
  thinking.SupportsThinking = true;
  auto r = ReasoningLevels(Find("pi"), thinking, launch);
  EXPECT_EQ(r.levels, (std::vector<std::string>{"off", "minimal", "low", "medium", "high"}));
  EXPECT_EQ(r.defaultLevel, "medium");
  EXPECT_TRUE(ReasoningLevels(Find("pi"), Model{"m"}, launch).levels.empty());
}

TEST_F(ReasoningTest, SelectedAndPersistedLevels) {
  EXPECT_EQ(selectedReasoningLevel(launchEnvOf({{kReasoningLevelEnv, " high \n"}})), "high");

  testsupport::TempDir folder;
  const config::Store store(folder.path());
  EXPECT_EQ(PersistedReasoningLevel(Find("codex"), store), "");
  auto dir = persistentCodexHome(store);
  ASSERT_TRUE(dir.ok());
  fs::create_directories(*dir);
  std::ofstream(*dir / "config.toml") << "model = \"gpt-5\"\nmodel_reasoning_effort = \" xhigh \"\n";
  EXPECT_EQ(PersistedReasoningLevel(Find("codex"), store), "xhigh");
  EXPECT_EQ(PersistedReasoningLevel(Find("pi"), store), "");
  std::ofstream(*dir / "config.toml") << "model = [unclosed";
  EXPECT_EQ(PersistedReasoningLevel(Find("codex"), store), "");
}

TEST(Tmux, AttachCommandQuoting) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"work_1-a", "tmux attach -t work_1-a"}, {"a b", "tmux attach -t 'a b'"},
      {"x.y", "tmux attach -t 'x.y'"},         {"é", "tmux attach -t 'é'"},
      {"it's", "tmux attach -t 'it'\"'\"'s'"}, {"", "tmux attach -t ''"},
  };
  for (const auto& c : cases) EXPECT_EQ(TmuxAttachCommand(c.in), c.want) << c.in;
}

TEST(Tmux, InstructionsOnlyInsideATmuxModeLaunch) {
  std::map<std::string, std::string> vars = {
      {"TMUX", "/tmp/tmux-0/default,1,0"}, {"TOLLVANE_TERMINAL_MODE", "tmux"}, {"TOLLVANE_TMUX_SESSION", "tv 1"}};
  EXPECT_EQ(TmuxAgentInstructions(launchEnvOf(vars)),
            "You are running inside tmux session tv 1 for a Tollvane tmux-mode launch. This session can continue "
            "running after the user detaches. Do not create a nested tmux session. If the user needs to reconnect, "
            "tell them to run `tmux attach -t 'tv 1'` from a terminal outside tmux.");
  vars["TOLLVANE_TMUX_ATTACH_COMMAND"] = "ssh box -t tmux a -t other";
  EXPECT_NE(TmuxAgentInstructions(launchEnvOf(vars)).find("`ssh box -t tmux a -t other`"), std::string::npos);
  for (const char* mode : {"TMUX", "tmux "}) {
    auto other = vars;
    other["TOLLVANE_TERMINAL_MODE"] = mode;
    EXPECT_EQ(TmuxAgentInstructions(launchEnvOf(other)), "") << mode;
  }
  vars["TMUX"] = "";
  EXPECT_EQ(TmuxAgentInstructions(launchEnvOf(vars)), "");
}

TEST(Writers, TomlBasicQuote) {
  EXPECT_EQ(tomlBasicQuote("C:\\Users\\me\\x.json"), "\"C:\\\\Users\\\\me\\\\x.json\"");
  // Other control characters are escaped too: raw, they make the file invalid TOML.
  EXPECT_EQ(tomlBasicQuote("a\"b\nc\rd\te\x01"), "\"a\\\"b\\nc\\rd\\te\\u0001\"");
}

TEST(Writers, WriteFileAtomicSetsTheMode) {
  testsupport::TempDir dir;
  ASSERT_FALSE(writeFileAtomic(dir / "config.toml", "x = 1\n", 0644));
  EXPECT_EQ(fs::status(dir / "config.toml").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  EXPECT_TRUE(writeFileAtomic(dir / "missing" / "f", "x", 0600));
}

}  // namespace
}  // namespace tollvane::tools
