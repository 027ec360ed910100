// The environment readers of the writers take the launch's environment and
// never this process's: a launch run in-process (or for another session)
// has an environment of its own.
#include <gtest/gtest.h>

#include "cli/internal/tools/deepseek_harness.h"
#include "cli/internal/tools/gemini.h"
#include "cli/internal/tools/pi.h"
#include "cli/internal/tools/reasoning.h"
#include "cli/internal/tools/tmux.h"
#include "cli/internal/tools/writer_support.h"
#include "cli/internal/tools/writers.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tools_test_util.h"

namespace tollvane::tools {
namespace {

using testsupport::ScopedEnv;

// Gives the process and the launch different values under the same names, so a reader that looks
// in the wrong place returns a recognisable wrong answer instead of passing by chance.
TEST(LaunchEnv, ReadersSeeTheLaunchsVariablesNotTheProcesss) {
  ScopedEnv process;
  // The tmux variables are cleared here rather than given other values, so the session name found
  // below can come from the launch alone, even when the tests themselves run inside tmux.
  process.set("TOLLVANE_AIDER_MODEL", "process-model")
      .set(kReasoningLevelEnv, "low")
      .set(kPiAgentDirEnv, "/process/agent")
      .set("DSH_HOME", "/process/dsh")
      .set("TMUX", std::nullopt)
      .set("TOLLVANE_TERMINAL_MODE", std::nullopt)
      .set("TOLLVANE_TMUX_SESSION", std::nullopt);
  // The model and the reasoning level carry blanks on both sides, and the readers are expected to
  // trim them.
  const LaunchEnv launch = launchEnvOf({{"TOLLVANE_AIDER_MODEL", " launch-model "},
                                        {kReasoningLevelEnv, " high "},
                                        {kPiAgentDirEnv, "/launch/agent"},
                                        {"DSH_HOME", "/launch/dsh"},
                                        {"TMUX", "/tmp/tmux-0/default,1,0"},
                                        {"TOLLVANE_TERMINAL_MODE", "tmux"},
                                        {"TOLLVANE_TMUX_SESSION", "tv"}});

  EXPECT_EQ(requiredModelEnv("TOLLVANE_AIDER_MODEL", launch).value(), "launch-model");
  EXPECT_EQ(selectedReasoningLevel(launch), "high");
  EXPECT_EQ(piUserAgentDir(launch), fs::path("/launch/agent"));
  EXPECT_EQ(deepSeekHarnessHome(launch).value(), fs::path("/launch/dsh"));
  EXPECT_NE(TmuxAgentInstructions(launch).find("tmux session tv "), std::string::npos);

  // Set only in the process: the launch does not see it.
  const LaunchEnv empty = launchEnvOf({});
  EXPECT_EQ(requiredModelEnv("TOLLVANE_AIDER_MODEL", empty).error().message(), "TOLLVANE_AIDER_MODEL is required");
  EXPECT_EQ(selectedReasoningLevel(empty), "");
  // The fallback folder is not spelled out; what counts is that the process's value, still set at
  // this point, does not leak in.
  EXPECT_NE(piUserAgentDir(empty), fs::path("/process/agent"));
  EXPECT_NE(deepSeekHarnessHome(empty).value(), fs::path("/process/dsh"));
}

// Runs the writers for two launches in one process, each with its own configuration folder. A
// folder remembered from the first launch would make the second pass fail.
TEST(LaunchEnv, FilesGoToTheLaunchsFolderNotTheProcesss) {
  testsupport::TempHome process;
  testsupport::TempDir first, second;
  for (const testsupport::TempDir* folder : {&first, &second}) {
    SCOPED_TRACE(folder->path().string());
    // The settings variable names a file that this test does not create, inside the launch's own
    // folder, so system-wide Gemini settings of the machine have no part in the result.
    const LaunchEnv launch = launchEnvOf({{kGeminiSystemSettingsEnv, (folder->path() / "none.json").string()}},
                                         config::Store(folder->path()));
    auto home = newPreparedHome("pi", launch);
    ASSERT_TRUE(home.ok()) << home.error().message();
    EXPECT_EQ(home->parent_path(), folder->path() / "sessions");
    EXPECT_EQ(persistentCodexHome(launch.config()).value(), folder->path() / "codex-home");
    auto gemini = prepareGemini("http://relay", "k", launch);
    ASSERT_TRUE(gemini.ok()) << gemini.error().message();
    EXPECT_TRUE(fs::exists(folder->path() / "gemini" / "system-settings.json"));
  }
  // Checked after both passes, because a single stray write by either launch would have created
  // this folder.
  EXPECT_FALSE(fs::exists(process.configDir())) << "nothing is written into the process's folder";
}

}  // namespace
}  // namespace tollvane::tools
