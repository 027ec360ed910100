// `version uninstall`: the plan, the question, the keep options, the
// Homebrew hint and the credential scrub that nothing outlives.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "cli/cmd/version/uninstall.h"
#include "cli/cmd/version/upgrade.h"
#include "cli/internal/cliprompt/prompt_io.h"
#include "cli/internal/tools/deepseek_harness.h"
#include "temp_env.h"

namespace tollvane::cmd {
namespace {

namespace fs = std::filesystem;

// Runs the uninstaller against a throwaway home and checks both its printed text and what is left
// on disk. The fixture lays out a config folder, a data folder, a binary with its .old copy, and
// two places holding a relay key. Each test scripts the answer to the question, calls run() and
// compares the output with plan(), which builds the part printed before anything is deleted. An
// error that tests false means success throughout.
class UninstallTest : public testing_env::TempConfigEnv {
 protected:
  // Also called again from inside a test to restore files an earlier case deleted, so it must stay
  // repeatable.
  void SetUp() override {
    TempConfigEnv::SetUp();
    f.env.put("DSH_HOME", (home_.home() / ".dsh").string());
    dataDir_ = home_.home() / "data" / "tollvane";
    f.env.vars["XDG_DATA_HOME"] = (home_.home() / "data").string();
    bin_ = home_.home() / "bin" / "tollvane";
    // Reads bin_ at call time, so a test can move or clear the path after set-up and the
    // uninstaller sees the change.
    f.ctx.hooks.update.executable = [this] { return bin_.string(); };
    make(configDir_ / "credentials.json", "{}");
    make(configDir_ / "codex-home" / "auth.json", "{\"key\":\"sk-relay\"}");
    make(dataDir_ / "nodes" / "n1.json", "{}");
    make(bin_, "program");
    make(bin_.string() + ".old", "previous program");
    make(dsh(), std::string(tools::kDeepSeekHarnessKeyName) + ": sk-relay\n");
  }
  // Creates missing parent folders and overwrites an existing file, which is what lets set-up run
  // twice.
  static void make(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  fs::path dsh() const { return home_.home() / ".dsh" / ".credentials.yaml"; }
  // Clears the captured output first, so each check sees the text of the latest run only.
  base::Error run(std::vector<std::string> words, SanitizerControl san = {}) {
    f.out.str("");
    return Uninstall(f.ctx, words, san);
  }
  // Only the binary line varies between callers; the folder lines assume that both folders exist
  // and neither is kept.
  std::string plan(const std::string& binaryLine) const {
    return "The following will be removed:\n  [-] " + configDir_.string() + "\n  [-] " + dataDir_.string() + "\n" +
           binaryLine + "\n\n";
  }

  testing_env::FakeContext f{home_};
  fs::path dataDir_, bin_;
};

TEST_F(UninstallTest, DryRunShowsThePlanAndChangesNothing) {
  // Both flags together: the dry run wins, and --yes does not turn it into a deletion.
  ASSERT_FALSE(run({"--dry-run", "--yes"}));
  EXPECT_EQ(f.out.str(),
            plan("  [-] " + bin_.string()) + "Dry run — nothing was changed. Re-run without --dry-run to delete.\n");
  for (const fs::path& p : {configDir_, dataDir_, bin_, fs::path(bin_.string() + ".old"), dsh()})
    EXPECT_TRUE(fs::exists(p)) << p;
  EXPECT_TRUE(f.prompter.asked.empty());
}

TEST_F(UninstallTest, ConfirmedUninstallRemovesEverything) {
  f.prompter.answers = {true};
  ASSERT_FALSE(run({}));
  EXPECT_EQ(f.prompter.asked, (std::vector<std::string>{"Proceed with uninstall? [y/N]"}));
  // The .old copy and the DeepSeek Harness file get no line of their own here, although the loop
  // below requires both to be gone.
  EXPECT_EQ(f.out.str(), plan("  [-] " + bin_.string()) + "  [✓] " + configDir_.string() + "\n  [✓] " +
                             dataDir_.string() + "\n  [✓] " + bin_.string() + "\n\nUninstall complete.\n");
  for (const fs::path& p : {configDir_, dataDir_, bin_, fs::path(bin_.string() + ".old"), dsh()})
    EXPECT_FALSE(fs::exists(p)) << p;
}

// Declining is a normal outcome, so the run returns no error, unlike end of input in the next
// test.
TEST_F(UninstallTest, TheDefaultAnswerIsNo) {
  ASSERT_FALSE(run({}));  // no answer scripted: the question's default
  EXPECT_EQ(f.prompter.asked, (std::vector<std::string>{"Proceed with uninstall? [y/N]"}));
  EXPECT_EQ(f.out.str(), plan("  [-] " + bin_.string()) + "Uninstall cancelled.\n");
  EXPECT_TRUE(fs::exists(configDir_));
  EXPECT_TRUE(fs::exists(dsh())) << "a declined uninstall scrubs nothing";
}

TEST_F(UninstallTest, EndOfInputAtTheQuestionRemovesNothing) {
  f.prompter.answers = {base::Result<bool>(base::Error(cliprompt::ErrEOF))};
  base::Error e = run({});
  ASSERT_TRUE(e);
  // The cause must stay recognisable to the caller, so that a closed input is not mistaken for a
  // "no".
  EXPECT_TRUE(base::is(e, cliprompt::ErrEOF));
  EXPECT_TRUE(fs::exists(configDir_));
  EXPECT_TRUE(fs::exists(bin_));
}

TEST_F(UninstallTest, KeepOptionsAreHonouredButToolCredentialsGoAnyway) {
  struct Case {
    std::vector<std::string> words;
    // True means the item must survive the run.
    bool config, data, binary;
  } cases[] = {
      {{"-y", "--keep-config"}, true, false, false},
      {{"--yes", "--keep-data", "--keep-binary"}, false, true, true},
      {{"--keep-config", "--keep-data", "--keep-binary"}, true, true, true},
  };
  for (const auto& c : cases) {
    SetUp();
    // Needed by the third case, which has no --yes and so is asked; the other two skip the
    // question.
    f.prompter.answers = {true};
    ASSERT_FALSE(run(c.words));
    EXPECT_EQ(fs::exists(configDir_ / "credentials.json"), c.config);
    EXPECT_EQ(fs::exists(dataDir_), c.data);
    EXPECT_EQ(fs::exists(bin_), c.binary);
    EXPECT_FALSE(fs::exists(dsh())) << "the relay key in DeepSeek Harness never outlives the uninstall";
    // This folder lies inside the config folder, so under --keep-config it has to be removed
    // separately while credentials.json stays.
    EXPECT_FALSE(fs::exists(configDir_ / "codex-home")) << "nor the one in the Codex home";
    EXPECT_NE(f.out.str().find("\nUninstall complete.\n"), std::string::npos);
  }
  // The output is that of the last case, where all three items were kept.
  EXPECT_NE(f.out.str().find("  [ ] " + configDir_.string() + "  (kept by flag)\n"), std::string::npos);
  EXPECT_NE(f.out.str().find("  [ ] " + bin_.string() + "  (kept by flag)\n"), std::string::npos);
}

TEST_F(UninstallTest, HomebrewKeepsTheBinaryWithAHint) {
  // The Cellar folder in the path is what marks the binary as Homebrew's. The file must exist for
  // the final check to mean anything.
  bin_ = home_.home() / "Cellar" / "tollvane" / "1.0" / "bin" / "tollvane";
  make(bin_, "program");
  ASSERT_FALSE(run({"--yes"}));
  const std::string out = f.out.str();
  EXPECT_NE(out.find("  [ ] " + bin_.string() + "  (managed by Homebrew — see hint below)\n"), std::string::npos);
  EXPECT_NE(out.find("\nHomebrew manages the binary. Finish with:\n  brew uninstall tollvane\n"
                     "  brew untap tollvane-ai/tap   # optional — removes the tap repo\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(fs::exists(bin_));
}

TEST_F(UninstallTest, AlreadyGoneAndUnknownPaths) {
  fs::remove_all(configDir_);
  // An empty path makes the hook return an empty string, which stands for a binary that could not
  // be located.
  bin_.clear();
  ASSERT_FALSE(run({"--yes"}));
  const std::string out = f.out.str();
  EXPECT_NE(out.find("  [-] " + configDir_.string() + "  (already gone)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  [-] <binary path could not be resolved>\n"), std::string::npos);
  // A folder that was missing beforehand must not be reported as removed.
  EXPECT_EQ(out.find("[✓] " + configDir_.string()), std::string::npos);
  EXPECT_NE(out.find("\nCouldn't resolve the binary path — remove it by hand.\n"), std::string::npos);
}

TEST_F(UninstallTest, StandingSanitizerIsStoppedOnlyThroughItsVerifiedStop) {
  int stops = 0;
  // The first callable says whether the proxy is running, the second stops it and returns an error
  // on failure.
  SanitizerControl verified{[] { return true; },
                            [&](app::Context&) {
                              ++stops;
                              return base::Error();
                            }};
  // Keeping all three items leaves the stop and the credential scrub as the work of this run.
  ASSERT_FALSE(run({"--yes", "--keep-config", "--keep-data", "--keep-binary"}, verified));
  EXPECT_EQ(stops, 1);
  EXPECT_NE(f.out.str().find("  sanitizer proxy is running — will be stopped first\n"), std::string::npos);
  // Without a verified stop the process is left alone, and the user is told.
  SanitizerControl unverified{[] { return true; }, leaveStandingSanitizer};
  // A failed stop is only reported: the uninstall still ends without an error.
  ASSERT_FALSE(run({"--yes", "--keep-config", "--keep-data", "--keep-binary"}, unverified));
  EXPECT_NE(f.out.str().find("  failed to stop proxy (continuing anyway): this build cannot verify the running "
                             "proxy; stop it by hand\n"),
            std::string::npos)
      << f.out.str();
}

TEST_F(UninstallTest, PositionalWordsAreAUsageError) {
  base::Error e = run({"now"});
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message(),
            "usage: tollvane version uninstall [--dry-run] [--yes|-y] [--keep-config] [--keep-data] [--keep-binary]");
  // The words are rejected before anything is deleted.
  EXPECT_TRUE(fs::exists(configDir_));
}

}  // namespace
}  // namespace tollvane::cmd
