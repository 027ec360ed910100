// `tollvane desktop-install-tool` run as the desktop app runs it: exit
// statuses and what reaches standard output and standard error.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/platform/process.h"
#include "tests/support/program_runner.h"

namespace {

namespace fs = std::filesystem;

class DesktopInstallToolE2E : public ::testing::Test {
 protected:
  tollvane::platform::Captured run(std::vector<std::string> args) {
    args.insert(args.begin(), "desktop-install-tool");
    return runner.run(std::move(args));
  }
  tollvane::testsupport::ProgramRunner runner{TOLLVANE_BIN};
  const fs::path& root_ = runner.root();
};

TEST_F(DesktopInstallToolE2E, NoToolOrTwoToolsExit1) {
  for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"codex", "claude"}}) {
    auto r = run(args);
    EXPECT_EQ(r.status.shellStatus(), 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: desktop-install-tool requires exactly one tool\n");
  }
}

TEST_F(DesktopInstallToolE2E, UnknownToolListsTheSupportedOnesAndExits1) {
  auto r = run({"Claude-Code"});
  EXPECT_EQ(r.status.shellStatus(), 1);
  EXPECT_EQ(r.err,
            "Error: unknown tool \"Claude-Code\" — supported: claude, codex, opencode, gemini, antigravity, aider, "
            "goose, crush, cline, openclaw, continue, kilo, pi, pi-web, vibe, copilot, droid, openhands, forge, "
            "llxprt, grok, qwen-code, kimi-code, hermes, librefang, open-webui, deepseek-harness\n");
}

TEST_F(DesktopInstallToolE2E, InstallsWithTheCatalogueLineAndReportsIt) {
  fs::path prefix = root_ / "prefix";
  runner.tool("npm", "case \"$1\" in prefix) echo '" + prefix.string() + "';; install) mkdir -p '" + prefix.string() +
                         "/bin' && printf '#!/bin/sh\\n' > '" + prefix.string() + "/bin/kilo' && chmod +x '" +
                         prefix.string() + "/bin/kilo';; esac");
  auto r = run({"KILO"});
  EXPECT_EQ(r.status.shellStatus(), 0) << r.err;
  EXPECT_EQ(r.out.rfind("kilo is not installed. Install command:\n  npm install -g @kilocode/cli || ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\nInstalling kilo ...\nkilo installed.\n"), std::string::npos) << r.out;

  auto again = run({"kilo"});
  EXPECT_EQ(again.status.shellStatus(), 0);
  EXPECT_EQ(again.out, "kilo installed.\n");
}

}  // namespace
