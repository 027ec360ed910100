// The questions of a launch answered through the context's prompter: the
// launch preferences (both default to no), the model picker and the
// reasoning-level picker, and what each answer leaves in settings.json.
#include <algorithm>

#include <gtest/gtest.h>

#include "cli/cmd/use/preferences.h"
#include "cli/cmd/use/remembered_model.h"
#include "cli/internal/cliprompt/interactive.h"
#include "cli/internal/cliprompt/prompt_io.h"
#include "cli/internal/tools/reasoning.h"
#include "fake_context.h"
#include "launch_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tools_test_util.h"

namespace tollvane::cmd {
namespace {

using W = std::vector<std::string>;
class LaunchQuestions : public ::testing::Test {
 protected:
  config::Settings saved() { return *home_.store().LoadSettings(); }
  std::vector<std::string>& asked() { return f.prompter.asked; }

  testsupport::TempHome home_;
  testing_env::FakeContext f{home_};
  FlagAccepts all_ = [](const std::string&) { return true; };
};

TEST_F(LaunchQuestions, PreferencesDefaultToNoAndAreSaved) {
  config::Settings s;
  W args;
  tools::EnvMap overlay;
  ASSERT_FALSE(applyLaunchPreferences(f.ctx, tool("codex"), s, true, all_, args, overlay));
  EXPECT_EQ(args, W{});
  ASSERT_EQ(asked().size(), 2u);
  EXPECT_EQ(asked()[0], "Allow Codex to run repository hooks without reviewing them first? [y/N]");
  EXPECT_NE(asked()[1].find("? (skips every safety prompt) [y/N]"), std::string::npos) << asked()[1];
  EXPECT_EQ(saved().CodexHookTrustBypass, false);
  EXPECT_EQ(saved().DangerousMode, false);

  // Saved answers are applied without asking.
  f.prompter.forget();
  ASSERT_FALSE(applyLaunchPreferences(f.ctx, tool("codex"), s, true, all_, args, overlay));
  EXPECT_TRUE(asked().empty());
}

TEST_F(LaunchQuestions, ExplicitYesEnablesBoth) {
  f.prompter.answers = {true, true};
  config::Settings s;
  W args{"exec"};
  tools::EnvMap overlay;
  ASSERT_FALSE(applyLaunchPreferences(f.ctx, tool("codex"), s, true, all_, args, overlay));
  EXPECT_EQ(args, (W{"-c", "windows.sandbox=\"unelevated\"", "--dangerously-bypass-approvals-and-sandbox",
                     "--dangerously-bypass-hook-trust", "exec"}));
  EXPECT_EQ(saved().CodexHookTrustBypass, true);
  EXPECT_EQ(saved().DangerousMode, true);
}

TEST_F(LaunchQuestions, EndOfInputEndsTheLaunchWithoutSaving) {
  f.prompter.answers = {base::Error(cliprompt::ErrEOF)};
  config::Settings s;
  W args;
  tools::EnvMap overlay;
  EXPECT_TRUE(applyLaunchPreferences(f.ctx, tool("claude"), s, true, all_, args, overlay));
  EXPECT_FALSE(std::filesystem::exists(home_.configDir() / "settings.json"));
}

TEST_F(LaunchQuestions, ModelPickerForManagedTools) {
  Catalog cat{entry("gpt-5", {"openai-response"}), entry("gpt-4", {"openai-response"}),
              entry("claude-x", {"anthropic"})};
  config::Settings s;
  s.SetToolModel("codex", "gpt-4");
  // codex with a remembered model still shows the picker on a console.
  f.prompter.picks = {2};  // the rows: claude-x (unavailable), gpt-4, gpt-5
  auto m = resolveRememberedModelWithPersistence(f.ctx, tool("codex"), s, cat, "", false, true, true);
  ASSERT_TRUE(m.ok()) << m.error().message();
  EXPECT_EQ(*m, "gpt-5");
  EXPECT_EQ(saved().ToolModel("codex"), "gpt-5");
  ASSERT_EQ(asked().size(), 1u);
  EXPECT_EQ(asked()[0], "Pick a model for codex (routed via Tollvane): | claude-x (unavailable) | gpt-4 | gpt-5")
      << "Claude models are shown, disabled";
  EXPECT_EQ(f.prompter.preselected, std::vector<int>{1}) << "the remembered model is preselected";

  // A Claude model cannot be chosen; persist off saves nothing.
  f.prompter.picks = {0};
  m = resolveRememberedModelWithPersistence(f.ctx, tool("codex"), s, cat, "", true, true, false);
  EXPECT_FALSE(m.ok());

  // A cancelled picker ends codex's launch, but claude goes on with its model.
  EXPECT_FALSE(resolveRememberedModelWithPersistence(f.ctx, tool("codex"), s, cat, "", true, true, true).ok());
  s.SetToolModel("claude", "claude-x");
  f.prompter.forget();
  m = resolveRememberedModelWithPersistence(f.ctx, tool("claude"), s, cat, "", false, true, true);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(*m, "claude-x");
  EXPECT_TRUE(asked().empty()) << "claude with a remembered model asks nothing";
  m = resolveRememberedModelWithPersistence(f.ctx, tool("claude"), s, cat, "", true, true, true);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(*m, "claude-x") << "a cancelled pick keeps claude's remembered model";
}

TEST_F(LaunchQuestions, ReasoningPickerIsRememberedWhateverPersist) {
  Catalog cat{entry("think", {}, true)};
  config::Settings s;
  tools::Model think;
  think.ID = "think";
  think.SupportsThinking = true;
  const auto levels = tools::ReasoningLevels(&tool("pi"), think, tools::launchEnvOf({})).levels;
  auto low = std::find(levels.begin(), levels.end(), "low");
  ASSERT_NE(low, levels.end());
  f.prompter.picks = {static_cast<int>(low - levels.begin())};
  ASSERT_FALSE(resolveReasoningLevel(f.ctx, tool("pi"), s, cat, "think", true, true));
  EXPECT_EQ(f.env.get(tools::kReasoningLevelEnv), "low");
  EXPECT_EQ(saved().ToolReasoningLevel("pi"), "low");
  ASSERT_EQ(asked().size(), 1u);
  EXPECT_EQ(asked()[0].rfind("Pick a reasoning level for pi (think): | ", 0), 0u) << asked()[0];
}

}  // namespace
}  // namespace tollvane::cmd
