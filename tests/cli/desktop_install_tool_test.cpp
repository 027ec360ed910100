/*
 * Drives InstallTool against a temporary home folder and shell scripts that stand in for npm and
 * the tools, then compares the returned error and the printed text with fixed wording. A test
 * shapes PATH first, through setPath alone or through fakeNpm, which writes the script and sets
 * PATH itself, and then calls InstallTool on the shared fake context. An error that converts to
 * true means failure, so EXPECT_FALSE on the call asserts success.
 */
#include <gtest/gtest.h>

#include "cli/cmd/desktop_install_tool.h"
#include "cli/internal/tools/tool.h"
#include "fake_context.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tools_test_util.h"

namespace tollvane::cmd {
namespace {

namespace fs = std::filesystem;
using testsupport::TempHome;
using tools::testutil::writeScript;

// The command's environment holds HOME and PATH alone: no npm or Node
// version manager variable, and the process's own PATH is never searched.
class InstallToolTest : public ::testing::Test {
 protected:
  void setPath(const std::string& path) { f.env.vars["PATH"] = path; }
  // A fake npm: "prefix -g" names <bin>/prefix; "install" runs `onInstall`.
  void fakeNpm(const std::string& onInstall) {
    // onInstall lands unquoted in the case branch, so it may be several commands joined by &&, and
    // "exit 7" ends the whole script with status 7.
    writeScript(bin.path(), "npm",
                "case \"$1\" in prefix) echo '" + (bin / "prefix").string() + "';; install) " + onInstall + ";; esac");
    // The system folders let the script find mkdir and chmod; bin stands first so that this npm
    // wins over an installed one.
    setPath(bin.path().string() + ":/usr/bin:/bin");
  }
  // Declaration order matters: f is built from home, and out binds to a member of f.
  TempHome home;
  testsupport::TempDir bin;
  testing_env::FakeContext f{home};
  std::ostringstream& out = f.out;
};

TEST_F(InstallToolTest, NeedsExactlyOneKnownTool) {
  for (const auto& words : {std::vector<std::string>{}, std::vector<std::string>{"codex", "claude"}}) {
    base::Error err = InstallTool(f.ctx, words);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), "desktop-install-tool requires exactly one tool");
  }
  base::Error err = InstallTool(f.ctx, {"Claude-Code"});
  ASSERT_TRUE(err);
  // rfind with position 0 is a prefix test, so the rest of the tool list may change freely.
  EXPECT_EQ(err.message().rfind("unknown tool \"Claude-Code\" — supported: claude, codex, opencode,", 0), 0u);
  EXPECT_EQ(out.str(), "");
}

TEST_F(InstallToolTest, AlreadyInstalledRunsNothing) {
  writeScript(bin.path(), "codex", "exit 0");
  setPath(bin.path().string());
  EXPECT_FALSE(InstallTool(f.ctx, {"CODEX"}));
  EXPECT_EQ(out.str(), "codex installed.\n");
}

TEST_F(InstallToolTest, MissingInstallerFailsBeforePrintingAnything) {
  setPath(bin.path().string());
  // The tool is named "continue" but the message speaks of its binary, cn; bin is empty here, so
  // npm cannot be found.
  base::Error err = InstallTool(f.ctx, {"continue"});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(),
            "cn is not installed, but its installer needs \"npm\", which isn't on your PATH (the installer runs in a "
            "plain non-login shell, so anything your shell rc adds — or a command that exists only as a shell "
            "function — won't be visible here). Install npm, then re-run — or install cn yourself:\n  " +
                tools::Find("continue")->InstallHint);
  EXPECT_EQ(out.str(), "");
}

TEST_F(InstallToolTest, InstallsThroughTheCatalogueCommand) {
  fs::path target = home.home() / ".npm-global";
  // codex is written to a folder that is neither on PATH nor under the prefix npm reports, so
  // success needs the home's .npm-global to be searched after the install.
  fakeNpm("mkdir -p '" + target.string() + "' && printf '#!/bin/sh\\n' > '" + target.string() +
          "/codex' && chmod +x '" + target.string() + "/codex'");
  EXPECT_FALSE(InstallTool(f.ctx, {"codex"}));
  EXPECT_EQ(out.str(), "codex is not installed. Install command:\n  " + tools::Find("codex")->InstallCmd +
                           "\nInstalling codex ...\ncodex installed.\n");
}

TEST_F(InstallToolTest, InstalledButNotFoundListsTheSearchedFolders) {
  fakeNpm("exit 0");
  base::Error err = InstallTool(f.ctx, {"codex"});
  ASSERT_TRUE(err);
  const std::string& msg = err.message();
  EXPECT_EQ(msg.rfind("codex installed, but not found on $PATH or in its known install directories (searched: " +
                          (home.home() / ".npm-global").string() + ", ",
                      0),
            0u)
      << msg;
  EXPECT_NE(msg.find(", " + (bin / "prefix" / "bin").string() +
                     "). Add the directory holding the binary to PATH, or open a new shell, then re-run."),
            std::string::npos)
      << msg;
}

TEST_F(InstallToolTest, FailingInstallerErrorIsReturnedAsItIs) {
  fakeNpm("exit 7");
  base::Error err = InstallTool(f.ctx, {"codex"});
  ASSERT_TRUE(err);
  // All three attempts of the chain fail; the last one's status is the line's.
  EXPECT_EQ(err.message(), "install codex: exit status 7");
}

}  // namespace
}  // namespace tollvane::cmd
