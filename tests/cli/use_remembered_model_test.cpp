// The remembered launch model per tool, the boot-model arguments and the
// reasoning level handed to the preparation.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "base/platform/process.h"
#include "cli/cmd/use/remembered_model.h"
#include "cli/internal/tools/reasoning.h"
#include "fake_context.h"
#include "launch_fixture.h"
#include "tests/support/temp_dir.h"

namespace tollvane::cmd {
namespace {

class RememberedModel : public ::testing::Test {
 protected:
  config::Settings saved() { return *home_.store().LoadSettings(); }
  testsupport::TempHome home_;
  testing_env::FakeContext f{home_};
  Catalog codexCat_{entry("gpt-5", {"openai-response"}), entry("gpt-4", {"openai-response"})};
};

TEST_F(RememberedModel, ExplicitModelIsCheckedAndSavedOnlyWithPersist) {
  config::Settings s;
  auto m = resolveRememberedModelWithPersistence(f.ctx, tool("codex"), s, codexCat_, "gpt-5", false, false, false);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(*m, "gpt-5");
  EXPECT_EQ(saved().ToolModel("codex"), "");

  m = resolveRememberedModelWithPersistence(f.ctx, tool("codex"), s, codexCat_, "gpt-5", false, false, true);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(saved().ToolModel("codex"), "gpt-5");

  m = resolveRememberedModelWithPersistence(f.ctx, tool("codex"), s, codexCat_, "nope", false, false, true);
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().message(),
            "model \"nope\" is not available to codex with this relay key/group — run `tollvane use codex --model` to "
            "choose from the live list");
  m = resolveRememberedModelWithPersistence(f.ctx, tool("codex"), s, codexCat_, "claude-opus-4", false, false, true);
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().message(), "model \"claude-opus-4\" is unavailable to codex");
  // With an empty catalogue only the Claude rule applies.
  m = resolveRememberedModelWithPersistence(f.ctx, tool("codex"), s, {}, "anything", false, false, false);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(*m, "anything");
}

// Four launches that loaded the settings before any of them chose a model:
// every choice is kept (each is written into the file as it is then).
TEST_F(RememberedModel, ConcurrentLaunchesKeepEveryChoice) {
  constexpr int kLaunches = 4;
  std::vector<config::Settings> loaded(kLaunches, saved());
  std::vector<std::unique_ptr<testing_env::FakeContext>> contexts;  // one per launch, as in separate processes
  for (int i = 0; i < kLaunches; ++i) contexts.push_back(std::make_unique<testing_env::FakeContext>(home_));
  std::vector<std::thread> launches;
  for (int i = 0; i < kLaunches; ++i) {
    launches.emplace_back([&loaded, &contexts, i] {
      persistToolModel(contexts[i]->ctx, loaded[i], "tool" + std::to_string(i), "m" + std::to_string(i));
    });
  }
  for (auto& t : launches) t.join();
  for (const auto& c : contexts) EXPECT_EQ(c->out.str(), "") << "no launch warned that it could not save";
  const config::Settings after = saved();
  for (int i = 0; i < kLaunches; ++i) {
    EXPECT_EQ(after.ToolModel("tool" + std::to_string(i)), "m" + std::to_string(i));
    EXPECT_EQ(loaded[i].ToolModel("tool" + std::to_string(i)), "m" + std::to_string(i)) << "the launch's own record";
  }
}

TEST_F(RememberedModel, StaleChoices) {
  config::Settings s;
  s.SetToolModel("codex", "gpt-3");
  s.SetToolModel("claude", "claude-old");
  ASSERT_FALSE(home_.store().SaveSettings(s));
  auto m = resolveRememberedModelWithPersistence(f.ctx, tool("codex"), s, codexCat_, "", false, false, true);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(*m, "");
  EXPECT_EQ(saved().ToolModel("codex"), "") << "a codex model the relay no longer offers is forgotten";

  Catalog claudeCat{entry("claude-new", {"anthropic"})};
  m = resolveRememberedModelWithPersistence(f.ctx, tool("claude"), s, claudeCat, "", false, false, true);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(*m, "");
  EXPECT_EQ(saved().ToolModel("claude"), "claude-old") << "claude keeps its entry";

  s.SetToolModel("codex", "gpt-4");
  m = resolveRememberedModelWithPersistence(f.ctx, tool("codex"), s, codexCat_, "", false, false, true);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(*m, "gpt-4");

  // A catalogue with entries but none for the tool.
  m = resolveRememberedModelWithPersistence(f.ctx, tool("codex"), s, Catalog{entry("g", {"gemini"})}, "", false, false,
                                            true);
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().message(), "No selectable models are available to codex with this relay key/group.");
}

TEST_F(RememberedModel, SameChoiceWritesNothing) {
  config::Settings s;
  persistToolModel(f.ctx, s, "codex", "");
  EXPECT_FALSE(std::filesystem::exists(home_.configDir() / "settings.json"));
  persistToolModel(f.ctx, s, "codex", "gpt-5");
  EXPECT_EQ(saved().ToolModel("codex"), "gpt-5");
}

TEST(BootModelArgs, PerTool) {
  using W = std::vector<std::string>;
  EXPECT_EQ(managedBootModelArgs(&tool("claude"), {"-p", "hi"}, "m"), (W{"--model", "m", "-p", "hi"}));
  EXPECT_EQ(managedBootModelArgs(&tool("claude"), {"--model", "x"}, "m"), (W{"--model", "x"}));
  EXPECT_EQ(managedBootModelArgs(&tool("claude"), {"--model=x"}, "m"), (W{"--model=x"}));
  EXPECT_EQ(managedBootModelArgs(&tool("claude"), {"--help"}, "m"), (W{"--help"}));
  EXPECT_EQ(managedBootModelArgs(&tool("grok"), {"--model", "x"}, "m"), (W{"--model", "m", "--model", "x"}));
  EXPECT_EQ(managedBootModelArgs(&tool("codex"), {"exec"}, "m"), (W{"exec"}));
  EXPECT_EQ(managedBootModelArgs(&tool("grok"), {"x"}, ""), (W{"x"}));
}

TEST_F(RememberedModel, ReasoningLevelWithoutConsole) {
  f.env.set(tools::kReasoningLevelEnv, "user-set");
  Catalog piCat{entry("think", {}, true), entry("plain", {}, false)};
  config::Settings s;
  // Nothing remembered: the variable is removed and stays unset.
  ASSERT_FALSE(resolveReasoningLevel(f.ctx, tool("pi"), s, piCat, "think", false, true));
  EXPECT_EQ(f.env.get(tools::kReasoningLevelEnv), std::nullopt);

  s.SetToolReasoningLevel("pi", "high");
  ASSERT_FALSE(resolveReasoningLevel(f.ctx, tool("pi"), s, piCat, "think", false, true));
  EXPECT_EQ(f.env.get(tools::kReasoningLevelEnv), "high");

  // A help run sets nothing.
  ASSERT_FALSE(resolveReasoningLevel(f.ctx, tool("pi"), s, piCat, "think", false, false));
  EXPECT_EQ(f.env.get(tools::kReasoningLevelEnv), std::nullopt);

  // A model without thinking support: no level at all.
  ASSERT_FALSE(resolveReasoningLevel(f.ctx, tool("pi"), s, piCat, "plain", false, true));
  EXPECT_EQ(f.env.get(tools::kReasoningLevelEnv), std::nullopt);

  // A stale level is forgotten even without persist.
  s.SetToolReasoningLevel("pi", "ultra");
  ASSERT_FALSE(home_.store().SaveSettings(s));
  ASSERT_FALSE(resolveReasoningLevel(f.ctx, tool("pi"), s, piCat, "think", false, true));
  EXPECT_EQ(f.env.get(tools::kReasoningLevelEnv), std::nullopt);
  EXPECT_EQ(saved().ToolReasoningLevel("pi"), "");
}

}  // namespace
}  // namespace tollvane::cmd
