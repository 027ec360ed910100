// Launch preferences (dangerous mode, Codex hook trust) and native launches.
#include <gtest/gtest.h>

#include "cli/cmd/use/preferences.h"
#include "fake_context.h"
#include "launch_fixture.h"
#include "tests/support/temp_dir.h"

namespace tollvane::cmd {
namespace {

using W = std::vector<std::string>;
TEST(LaunchPreference, AsksOnlyInteractivelyAndOnce) {
  int asked = 0, saves = 0;
  auto ask = [&]() -> base::Result<bool> {
    ++asked;
    return true;
  };
  auto save = [&](bool) -> base::Error {
    ++saves;
    return {};
  };
  EXPECT_EQ(*resolveLaunchPreference(false, true, ask, save), false);
  EXPECT_EQ(*resolveLaunchPreference(std::nullopt, false, ask, save), false);
  EXPECT_EQ(asked + saves, 0);
  EXPECT_EQ(*resolveLaunchPreference(std::nullopt, true, ask, save), true);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(saves, 1);
  auto failing = resolveLaunchPreference(std::nullopt, true, ask, [](bool) { return base::Error::New("disk full"); });
  ASSERT_FALSE(failing.ok());
  EXPECT_EQ(failing.error().message(), "disk full");
}

class Preferences : public ::testing::Test {
 protected:
  testsupport::TempHome home_;
  testing_env::FakeContext f{home_};
  FlagAccepts all_ = [](const std::string&) { return true; };
};

TEST_F(Preferences, CodexWithBothPreferences) {
  config::Settings s;
  s.DangerousMode = true;
  s.CodexHookTrustBypass = true;
  W args{"exec"};
  tools::EnvMap overlay;
  ASSERT_FALSE(applyLaunchPreferences(f.ctx, tool("codex"), s, false, all_, args, overlay));
  EXPECT_EQ(args, (W{"-c", "windows.sandbox=\"unelevated\"", "--dangerously-bypass-approvals-and-sandbox",
                     "--dangerously-bypass-hook-trust", "exec"}));
}

TEST_F(Preferences, RejectedFlagIsNotAddedButTheAnswerStays) {
  config::Settings s;
  s.CodexHookTrustBypass = true;
  s.DangerousMode = false;
  W args;
  tools::EnvMap overlay;
  FlagAccepts noHook = [](const std::string& f) { return f != "--dangerously-bypass-hook-trust"; };
  ASSERT_FALSE(applyLaunchPreferences(f.ctx, tool("codex"), s, false, noHook, args, overlay));
  EXPECT_EQ(args, W{});
  EXPECT_EQ(s.CodexHookTrustBypass, true);
}

TEST_F(Preferences, UserGivenYoloFlagStillGetsTheSandboxSetting) {
  config::Settings s;
  W args{"--dangerously-bypass-approvals-and-sandbox"};
  tools::EnvMap overlay;
  s.CodexHookTrustBypass = false;
  ASSERT_FALSE(applyLaunchPreferences(f.ctx, tool("codex"), s, false, all_, args, overlay));
  EXPECT_EQ(args, (W{"-c", "windows.sandbox=\"unelevated\"", "--dangerously-bypass-approvals-and-sandbox"}));
}

TEST_F(Preferences, NoAnswerWithoutConsoleMeansNoAndSavesNothing) {
  f.env.vars["HERMES_YOLO_MODE"] = "1";  // inherited: the overlay must blank it
  for (std::optional<bool> saved : {std::optional<bool>(false), std::optional<bool>()}) {
    config::Settings s;
    s.DangerousMode = saved;
    W claudeArgs;
    tools::EnvMap overlay;
    ASSERT_FALSE(applyLaunchPreferences(f.ctx, tool("claude"), s, false, all_, claudeArgs, overlay));
    EXPECT_EQ(claudeArgs, W{});
    W hermesArgs;
    ASSERT_FALSE(applyLaunchPreferences(f.ctx, tool("hermes"), s, false, all_, hermesArgs, overlay));
    EXPECT_EQ(overlay.at("HERMES_YOLO_MODE"), "");
  }
  EXPECT_FALSE(std::filesystem::exists(home_.configDir() / "settings.json"));
}

TEST_F(Preferences, SavedYesAppliesFlagAndVariable) {
  config::Settings s;
  s.DangerousMode = true;
  W args{"-p", "hi"};
  tools::EnvMap overlay;
  ASSERT_FALSE(applyLaunchPreferences(f.ctx, tool("claude"), s, false, all_, args, overlay));
  EXPECT_EQ(args, (W{"--dangerously-skip-permissions", "-p", "hi"}));
  W none;
  ASSERT_FALSE(applyLaunchPreferences(f.ctx, tool("hermes"), s, false, all_, none, overlay));
  EXPECT_EQ(overlay.at("HERMES_YOLO_MODE"), "1");
}

TEST_F(Preferences, KimiPromptModeIsLeftAlone) {
  config::Settings s;
  s.DangerousMode = true;
  W args{"-p", "do it"};
  tools::EnvMap overlay;
  EXPECT_FALSE(toolAllowsAutomaticYolo(tool("kimi-code"), args));
  ASSERT_FALSE(applyLaunchPreferences(f.ctx, tool("kimi-code"), s, false, all_, args, overlay));
  EXPECT_EQ(args, (W{"-p", "do it"}));
  EXPECT_TRUE(overlay.empty());
}

TEST(NativeLaunch, EnvironmentAndNotice) {
  auto lf = nativeLaunchEnv(tool("librefang"));
  ASSERT_TRUE(lf.ok());
  ASSERT_TRUE(lf->count("TOLLVANE_CLI_PATH"));
  EXPECT_TRUE(std::filesystem::path(lf->at("TOLLVANE_CLI_PATH")).is_absolute());
  EXPECT_TRUE(nativeLaunchEnv(tool("antigravity"))->empty());
  EXPECT_EQ(nativeLaunchNotice(tool("librefang")),
            "Launching native " + tool("librefang").ExecName + " (LibreFang-owned authentication)");
  EXPECT_EQ(nativeLaunchNotice(tool("antigravity")),
            "Launching native " + tool("antigravity").ExecName + " (Antigravity authentication)");
}

TEST(FlagHolding, EqualsOrPrefixWithEquals) {
  EXPECT_TRUE(argsHoldFlag({"--yolo"}, "--yolo"));
  EXPECT_TRUE(argsHoldFlag({"--yolo=1"}, "--yolo"));
  EXPECT_FALSE(argsHoldFlag({"--yolo-x"}, "--yolo"));
  EXPECT_FALSE(argsHoldFlag({"--yolo"}, ""));
}

}  // namespace
}  // namespace tollvane::cmd
