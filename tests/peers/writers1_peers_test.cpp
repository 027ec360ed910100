// Real AI coding tools from the npm registry launched through their catalogue
// rows with the configuration the writers produce, pointed at the fake relay:
// the relay must see the relay key and the chosen model. A tool that npm
// cannot install here is skipped with the reason.
#include <gtest/gtest.h>

#include "cli/internal/tools/deepseek_harness.h"
#include "tests/peers/npm_tool_peers.h"
#include "tests/tools/tools_test_util.h"
#include "tests/tools/writers_golden.h"

namespace tollvane::tools::peers {
namespace {

using testsupport::ojson;
using tollvane::tools::testing::goldenModels;
using tollvane::tools::testing::readText;
using tollvane::tools::testing::writeText;

constexpr const char* kPrompt = "Reply with one word.";

class Writers1Peers : public NpmToolPeers {
 protected:
  // The tool's own folder goes first on PATH (Codex's model metadata is read
  // by running `codex`).
  void onPath(const fs::path& exe) {
    env_.set("PATH", exe.parent_path().string() + ":" + platform::getenv("PATH").value_or(""));
  }
};

TEST_F(Writers1Peers, CodexExecWithTheGeneratedProfile) {
  std::string why;
  auto exe = npmPeerTool("codex", "@openai/codex", why);
  if (!exe) GTEST_SKIP() << why;
  onPath(*exe);
  env_.set("CODEX_HOME", std::nullopt);
  auto l = launch("codex", *exe, "gpt-5.2", goldenModels(), {"exec", "--skip-git-repo-check", kPrompt});
  EXPECT_EQ(l.out.status.code, 0) << l.out.err;
  EXPECT_NE(l.out.out.find(kPeerReply), std::string::npos) << l.out.out << l.out.err;
  expectRelaySaw("gpt-5.2", l);

  // Codex kept its history in the persistent home, ran from the profile copy,
  // and the launch's clean-up takes the copy and the prepared home away.
  const fs::path persistent = home_.configDir() / "codex-home";
  EXPECT_FALSE(fs::is_empty(persistent / "sessions"));
  ASSERT_EQ(l.argv.size(), 6u);
  EXPECT_EQ(l.argv[1], "--profile");
  const fs::path copy = persistent / (l.argv[2] + ".config.toml");
  EXPECT_TRUE(fs::exists(copy));
  ASSERT_TRUE(cleanup_);
  cleanup_();
  cleanup_ = nullptr;
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(testing::preparedHomesIn(home_.configDir()), 0u);
}

TEST_F(Writers1Peers, CodexExecWithoutCatalogueKeepsTheUsersModel) {
  std::string why;
  auto exe = npmPeerTool("codex", "@openai/codex", why);
  if (!exe) GTEST_SKIP() << why;
  onPath(*exe);
  env_.set("CODEX_HOME", std::nullopt);
  const fs::path persistent = home_.configDir() / "codex-home";
  writeText(persistent / "config.toml", "model = \"gemini-2.5-pro\"\n");
  auto l = launch("codex", *exe, "gpt-5.2", {}, {"exec", "--skip-git-repo-check", kPrompt});
  EXPECT_EQ(l.out.status.code, 0) << l.out.err;
  EXPECT_EQ(l.argv.size(), 4u) << "no profile without a catalogue";
  expectRelaySaw("gemini-2.5-pro", l);
  EXPECT_NE(readText(persistent / "config.toml").find("model = \"gemini-2.5-pro\"\n"), std::string::npos);
}

TEST_F(Writers1Peers, OpenCodeRunWithTheInlineConfiguration) {
  std::string why;
  auto exe = npmPeerTool("opencode", "opencode-ai", why);
  if (!exe) GTEST_SKIP() << why;
  env_.set("OPENCODE_CONFIG_CONTENT", std::nullopt);
  auto l = launch("opencode", *exe, "claude-sonnet-4-5", goldenModels(), {"run", kPrompt});
  EXPECT_EQ(l.out.status.code, 0) << l.out.err;
  EXPECT_NE(l.out.out.find(kPeerReply), std::string::npos) << l.out.out << l.out.err;
  expectRelaySaw("claude-sonnet-4-5", l);
}

TEST_F(Writers1Peers, GeminiPromptWithTheSystemSettingsOverlay) {
  std::string why;
  auto exe = npmPeerTool("gemini", "@google/gemini-cli", why);
  if (!exe) GTEST_SKIP() << why;
  // The client's configuration goes to a private folder (in use it is
  // ~/.config/tollvane), or Gemini CLI skips the settings written there.
  const fs::path config = privatePeerFolder("gemini");
  ASSERT_FALSE(config.empty());
  struct RemoveAll {
    fs::path p;
    ~RemoveAll() {
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  } removeConfig{config};
  env_.set("XDG_CONFIG_HOME", config)
      .set("GEMINI_CLI_SYSTEM_SETTINGS_PATH", (home_.home() / "no-system-settings.json").string())
      .set("GEMINI_API_KEY", std::nullopt)
      .set("GOOGLE_API_KEY", std::nullopt)
      .set("GOOGLE_GEMINI_BASE_URL", std::nullopt);
  auto l = launch("gemini", *exe, "gemini-2.5-pro", {}, {"--skip-trust", "-p", kPrompt});
  EXPECT_EQ(l.out.status.code, 0) << l.out.err;
  EXPECT_NE(l.out.out.find(kPeerReply), std::string::npos) << l.out.out << l.out.err;
  expectRelaySaw("gemini-2.5-pro", l);
}

TEST_F(Writers1Peers, GrokSingleShotWithAPIKeySignIn) {
  std::string why;
  auto exe = npmPeerTool("grok", "@xai-official/grok", why);
  if (!exe) GTEST_SKIP() << why;
  std::vector<ojson> listed;
  for (const auto& m : goldenModels()) listed.push_back({{"id", m.ID}, {"object", "model"}, {"owned_by", m.OwnedBy}});
  relay_.setModels(listed);
  env_.set("XAI_API_KEY", std::nullopt).set("GROK_MODELS_BASE_URL", std::nullopt).set("GROK_HOME", std::nullopt);
  // A home left signed in with OAuth is switched back to the relay key.
  const fs::path grokHome = home_.configDir() / "grok-home";
  writeText(grokHome / "config.toml", "[auth]\npreferred_method = \"oauth\"\n");
  writeText(grokHome / "auth.json", "{\"access_token\":\"stale-oauth\"}");
  auto l = launch("grok", *exe, "gpt-5.2", goldenModels(), {"-m", "gpt-5.2", "-p", kPrompt});
  EXPECT_EQ(l.out.status.code, 0) << l.out.err;
  EXPECT_NE(l.out.out.find(kPeerReply), std::string::npos) << l.out.out << l.out.err;
  expectRelaySaw("gpt-5.2", l);
  EXPECT_NE(readText(grokHome / "config.toml").find("preferred_method = \"api_key\""), std::string::npos);
}

// DeepSeek Harness edits the user's own files. The published package cannot
// always be installed (its dependencies have not all reached the registry);
// the test then says so and is skipped.
TEST_F(Writers1Peers, DeepSeekHarnessStartsWithTheMergedUserFiles) {
  std::string why;
  auto exe = npmPeerTool("dsh", "@deepseek-ai/dsh", why);
  if (!exe) GTEST_SKIP() << why;
  env_.set("DSH_HOME", std::nullopt);
  const fs::path dsh = home_.home() / ".dsh";
  const std::string user = "# mine\ntheme: dark  # keep\nllm-pi-ai:\n  providers:\n    other: {id: x}\n";
  writeText(dsh / "settings.yaml", user);
  auto l = launch("deepseek-harness", *exe, "", goldenModels(), {"--version"});
  EXPECT_EQ(l.out.status.code, 0) << l.out.err;
  const std::string after = readText(dsh / "settings.yaml");
  EXPECT_EQ(after.rfind(user + "    tollvane:\n", 0), 0u) << after;
  ASSERT_TRUE(ScrubDeepSeekHarnessCredential(processLaunchEnv()).ok());
  EXPECT_FALSE(fs::exists(dsh / ".credentials.yaml"));
  EXPECT_EQ(readText(dsh / "settings.yaml"), after);
}

}  // namespace
}  // namespace tollvane::tools::peers
