// The questions of a launch answered through the text faces of the prompts:
// the launch preferences (both default to no), the model picker and the
// reasoning-level picker, and what each answer leaves in settings.json.
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/platform/process.h"
#include "cli/cmd/use/preferences.h"
#include "cli/cmd/use/remembered_model.h"
#include "cli/internal/cliprompt/prompt_io.h"
#include "cli/internal/tools/reasoning.h"
#include "tests/support/temp_dir.h"

namespace tollvane::cmd {
namespace {

using W = std::vector<std::string>;
const tools::Tool& tool(const std::string& name) { return **tools::Lookup(name); }

api::RelayModel entry(std::string id, std::vector<std::string> types, bool thinking = false) {
  api::RelayModel m;
  m.ID = std::move(id);
  m.SupportedEndpointTypes = std::move(types);
  m.SupportsThinking = thinking;
  return m;
}

class LaunchQuestions : public ::testing::Test {
 protected:
  ~LaunchQuestions() override {
    if (inFd_ >= 0) ::close(inFd_);
  }
  // Scripted answers on the prompts' standard input (text faces).
  void answers(const std::string& text) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds[1]);
    if (inFd_ >= 0) ::close(inFd_);
    inFd_ = fds[0];
    cliprompt::PromptIO pio;
    pio.inFd = fds[0];
    pio.write = [this](std::string_view s) { prompted_ += s; };
    pio.interactive = [] { return false; };
    io_.reset();
    io_ = std::make_unique<cliprompt::ScopedPromptIO>(pio);
  }
  config::Settings saved() { return *config::LoadSettings(); }

  testsupport::TempHome home_;
  std::unique_ptr<cliprompt::ScopedPromptIO> io_;
  std::string prompted_;
  int inFd_ = -1;
  FlagAccepts all_ = [](const std::string&) { return true; };
};

TEST_F(LaunchQuestions, PreferencesDefaultToNoAndAreSaved) {
  answers("\n\n");
  config::Settings s;
  W args;
  tools::EnvMap overlay;
  ASSERT_FALSE(applyLaunchPreferences(tool("codex"), s, true, all_, args, overlay));
  EXPECT_EQ(args, W{});
  EXPECT_NE(prompted_.find("Allow Codex to run repository hooks without reviewing them first? [y/N]: "),
            std::string::npos)
      << prompted_;
  EXPECT_NE(prompted_.find("? (skips every safety prompt) [y/N]: "), std::string::npos) << prompted_;
  EXPECT_EQ(saved().CodexHookTrustBypass, false);
  EXPECT_EQ(saved().DangerousMode, false);

  // Saved answers are applied without asking.
  prompted_.clear();
  ASSERT_FALSE(applyLaunchPreferences(tool("codex"), s, true, all_, args, overlay));
  EXPECT_EQ(prompted_, "");
}

TEST_F(LaunchQuestions, ExplicitYesEnablesBoth) {
  answers("y\nyes\n");
  config::Settings s;
  W args{"exec"};
  tools::EnvMap overlay;
  ASSERT_FALSE(applyLaunchPreferences(tool("codex"), s, true, all_, args, overlay));
  EXPECT_EQ(args, (W{"-c", "windows.sandbox=\"unelevated\"", "--dangerously-bypass-approvals-and-sandbox",
                     "--dangerously-bypass-hook-trust", "exec"}));
  EXPECT_EQ(saved().CodexHookTrustBypass, true);
  EXPECT_EQ(saved().DangerousMode, true);
}

TEST_F(LaunchQuestions, EndOfInputEndsTheLaunchWithoutSaving) {
  answers("");
  config::Settings s;
  W args;
  tools::EnvMap overlay;
  EXPECT_TRUE(applyLaunchPreferences(tool("claude"), s, true, all_, args, overlay));
  EXPECT_FALSE(std::filesystem::exists(home_.configDir() / "settings.json"));
}

TEST_F(LaunchQuestions, ModelPickerForManagedTools) {
  Catalog cat{entry("gpt-5", {"openai-response"}), entry("gpt-4", {"openai-response"}),
              entry("claude-x", {"anthropic"})};
  config::Settings s;
  s.SetToolModel("codex", "gpt-4");
  // codex with a remembered model still shows the picker on a console.
  answers("gpt-5\n");
  auto m = resolveRememberedModelWithPersistence(tool("codex"), s, cat, "", false, true, true);
  ASSERT_TRUE(m.ok()) << m.error().message();
  EXPECT_EQ(*m, "gpt-5");
  EXPECT_EQ(saved().ToolModel("codex"), "gpt-5");
  EXPECT_NE(prompted_.find("Pick a model for codex (routed via Tollvane):"), std::string::npos) << prompted_;
  EXPECT_NE(prompted_.find("claude-x"), std::string::npos) << "Claude models are shown, disabled";

  // A Claude model cannot be chosen; persist off saves nothing.
  answers("claude-x\n");
  m = resolveRememberedModelWithPersistence(tool("codex"), s, cat, "", true, true, false);
  EXPECT_FALSE(m.ok());

  // A cancelled picker ends codex's launch, but claude goes on with its model.
  answers("");
  EXPECT_FALSE(resolveRememberedModelWithPersistence(tool("codex"), s, cat, "", true, true, true).ok());
  s.SetToolModel("claude", "claude-x");
  prompted_.clear();
  m = resolveRememberedModelWithPersistence(tool("claude"), s, cat, "", false, true, true);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(*m, "claude-x");
  EXPECT_EQ(prompted_, "") << "claude with a remembered model asks nothing";
  m = resolveRememberedModelWithPersistence(tool("claude"), s, cat, "", true, true, true);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(*m, "claude-x") << "a cancelled pick keeps claude's remembered model";
}

TEST_F(LaunchQuestions, ReasoningPickerIsRememberedWhateverPersist) {
  testsupport::ScopedEnv env(tools::kReasoningLevelEnv, std::nullopt);
  Catalog cat{entry("think", {}, true)};
  config::Settings s;
  answers("low\n");
  ASSERT_FALSE(resolveReasoningLevel(tool("pi"), s, cat, "think", true, true));
  EXPECT_EQ(platform::getenv(tools::kReasoningLevelEnv), "low");
  EXPECT_EQ(saved().ToolReasoningLevel("pi"), "low");
  EXPECT_NE(prompted_.find("Pick a reasoning level for pi (think):"), std::string::npos) << prompted_;
}

}  // namespace
}  // namespace tollvane::cmd
