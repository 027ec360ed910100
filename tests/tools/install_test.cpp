#include <gtest/gtest.h>

#include "base/error.h"
#include "cli/internal/tools/install.h"
#include "cli/internal/tools/search.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tools_test_util.h"

namespace tollvane::tools {
namespace fs = std::filesystem;
namespace {

using testsupport::TempHome;

TEST(InstallCommandForOS, WindowsChoosesVectorOrShellLine) {
  std::size_t vectors = 0, npm = 0;
  for (const auto& [name, t] : Catalogue()) {
    installCommandSpec spec = installCommandForOS(&t, "windows");
    ASSERT_FALSE(spec.empty()) << name;
    std::string req = installRequiresForOS(t, "windows");
    if (req == "powershell") ++vectors;
    if (req == "npm") ++npm;
  }
  EXPECT_EQ(vectors, 11u);
  EXPECT_EQ(npm, 16u);
  EXPECT_EQ(display(installCommandForOS(Find("codex"), "windows")), Find("codex")->InstallCmd);
  std::string crush = display(installCommandForOS(Find("crush"), "windows"));
  EXPECT_EQ(crush.rfind("powershell -ExecutionPolicy ByPass -Command \"& npm install -g @charmland/crush; ", 0), 0u)
      << crush;
  EXPECT_EQ(crush.back(), '"');
  EXPECT_TRUE(installCommandForOS(nullptr, "windows").empty());

  Tool unixOnly;
  unixOnly.InstallCmd = "curl x | sh";
  unixOnly.InstallCmdUnixOnly = true;
  EXPECT_TRUE(installCommandForOS(&unixOnly, "windows").empty());
  EXPECT_EQ(installCommandForOS(&unixOnly, "linux").shellLine, "curl x | sh");
}

TEST(Display, QuotesOnlyArgumentsWithBlanksOrMetacharacters) {
  installCommandSpec spec{"", "powershell", {"ByPass", "a b", "x|y", "p\\q\"r", "tab\there", "plain"}};
  EXPECT_EQ(display(spec), "powershell ByPass \"a b\" \"x|y\" p\\q\"r \"tab\\there\" plain");
  EXPECT_EQ(display(installCommandSpec{"npm i -g x", "", {}}), "npm i -g x");
}

TEST(InstallRequires, PosixShellLines) {
  EXPECT_EQ(installRequiresForOS(*Find("codex"), "linux"), "npm");
  EXPECT_EQ(installRequiresForOS(*Find("claude"), "linux"), "curl");
  // A line that opens a subshell still names curl, not "(curl".
  EXPECT_EQ(installRequiresForOS(*Find("open-webui"), "linux"), "curl");
  EXPECT_TRUE(installUsesNpm(*Find("crush")));
  EXPECT_FALSE(installUsesNpm(*Find("claude")));
}

TEST(BuildInstallCommand, PerPlatform) {
  EXPECT_EQ(buildInstallCommand("", "powershell", {"-Command", "x"}, "windows"),
            (std::vector<std::string>{"powershell", "-Command", "x"}));
  EXPECT_EQ(buildInstallCommand("npm i -g x", "", {}, "windows"),
            (std::vector<std::string>{"cmd", "/C", "npm i -g x"}));
  auto argv = buildInstallCommand("a | b", "", {}, "linux");
  ASSERT_EQ(argv.size(), 3u);
  EXPECT_EQ(argv[1], "-c");
  EXPECT_EQ(argv[2], "set -o pipefail; a | b");
}

TEST(InstallerMissing, NamesTheMissingProgram) {
  testsupport::TempDir empty;
  const LaunchEnv launch = launchEnvOf({{"PATH", empty.path().string()}});
  EXPECT_EQ(InstallerMissing(*Find("codex"), launch), "npm");
  testutil::writeScript(empty.path(), "npm", "exit 0");
  EXPECT_EQ(InstallerMissing(*Find("codex"), launch), "");
  EXPECT_EQ(InstallerMissing(*Find("codex"), launchEnvOf({})), "npm") << "no PATH: nothing is found";
}

class RunInstallTest : public ::testing::Test {
 protected:
  Tool fake(const std::string& cmd) {
    Tool t;
    t.Name = "faketool";
    t.ExecName = "faketool";
    t.InstallCmd = cmd;
    t.ExtraBinDirs = {".local/bin"};
    return t;
  }
  TempHome home_;
  // The installer's shell sees the launch's PATH and HOME.
  const LaunchEnv launch_ = launchEnvOf({{"PATH", "/usr/bin:/bin"}, {"HOME", home_.home().string()}});
};

TEST_F(RunInstallTest, SuccessWhenTheExecutableAppears) {
  Tool t = fake(
      "mkdir -p \"$HOME/.local/bin\" && printf '#!/bin/sh\\n' > \"$HOME/.local/bin/faketool\" && "
      "chmod +x \"$HOME/.local/bin/faketool\"");
  base::Error err = RunInstall(t, launch_);
  EXPECT_FALSE(err) << err.message();
}

TEST_F(RunInstallTest, FailingInstallerKeepsItsStatus) {
  // pipefail: the failing download in front of the pipe fails the line.
  Tool t = fake("false | cat");
  base::Error err = RunInstall(t, launch_);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "install faketool: exit status 1");
  const InstallExitError* e = base::as<InstallExitError>(err);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->status, 1);
}

TEST_F(RunInstallTest, InstalledButNotFoundListsTheFolders) {
  Tool t = fake("true");
  base::Error err = RunInstall(t, launch_);
  const ErrInstalledButNotOnPath* e = base::as<ErrInstalledButNotOnPath>(err);
  ASSERT_NE(e, nullptr);
  std::string dir = (home_.home() / ".local/bin").string();
  EXPECT_EQ(e->Dirs, (std::vector<std::string>{dir}));
  EXPECT_EQ(err.message(), "faketool installed but not found on $PATH or in its known install directories (searched: " +
                               dir + "). Add the directory holding the binary to PATH, or open a new shell.");
  ErrInstalledButNotOnPath none{&t, {}};
  EXPECT_EQ(none.Error(),
            "faketool installed but not on $PATH yet. Open a new shell, or add the installer's bin directory to PATH.");
}

TEST_F(RunInstallTest, NoCommandForThePlatform) {
  Tool t = fake("");
  base::Error err = RunInstall(t, launch_);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "no auto-install available for faketool");
  EXPECT_FALSE(CanAutoInstall(t));
}

}  // namespace
}  // namespace tollvane::tools
