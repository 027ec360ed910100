// The built `tollvane computer` as a real process: exit statuses, what goes
// to standard output (envelope, usage) and standard error (the error line),
// text piped on standard input, and the screenshot file never written on a
// build without a provider.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/platform/process.h"
#include "tests/support/program_runner.h"

namespace {

namespace fs = std::filesystem;

const std::string kUnsupported = "computer use is currently supported on macOS; this build is running on windows";

class ComputerE2E : public ::testing::Test {
 protected:
  void SetUp() override { runner.setEnv("TMPDIR", root_.string()); }
  tollvane::platform::Captured run(std::vector<std::string> args, const std::string* input = nullptr) {
    args.insert(args.begin(), "computer");
    return runner.run(std::move(args), input ? *input : std::string());
  }
  tollvane::testsupport::ProgramRunner runner{TOLLVANE_BIN};
  const fs::path& root_ = runner.root();
};

TEST_F(ComputerE2E, CapabilitiesSucceed) {
  auto r = run({"capabilities", "--json"});
  EXPECT_EQ(r.status.shellStatus(), 0);
  EXPECT_EQ(r.out.rfind(R"({"ok":true,"result":{"provider":"unsupported","providerVersion":"1.0.0",)", 0), 0u) << r.out;
  EXPECT_EQ(r.out.back(), '\n');
  EXPECT_EQ(r.err, "");
}

TEST_F(ComputerE2E, FailureGivesEnvelopeAndErrorLine) {
  auto r = run({"permissions", "--json"});
  EXPECT_EQ(r.status.shellStatus(), 1);
  EXPECT_EQ(r.out, R"({"ok":false,"error":{"code":"unsupported_platform","message":")" + kUnsupported + "\"}}\n");
  EXPECT_EQ(r.err, "Error: " + kUnsupported + "\n");
  r = run({"list-apps"});
  EXPECT_EQ(r.status.shellStatus(), 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: " + kUnsupported + "\n");
}

TEST_F(ComputerE2E, UsageAndHelpExitZero) {
  auto r = run({});
  EXPECT_EQ(r.status.shellStatus(), 0);
  EXPECT_EQ(r.out.rfind("Usage: tollvane computer <command> [flags]\n", 0), 0u) << r.out;
  r = run({"drag", "--help"});
  EXPECT_EQ(r.status.shellStatus(), 0);
  EXPECT_EQ(r.out.rfind("Usage: tollvane computer drag [flags]\n", 0), 0u) << r.out;
  r = run({"--json", "capabilities"});
  EXPECT_EQ(r.status.shellStatus(), 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: unknown computer command \"--json\"\n");
}

TEST_F(ComputerE2E, StandardInputTextIsCheckedBeforeThePlatform) {
  const std::string key = "text with AKIAABCDEFGHIJKLMNOP inside";
  auto r = run({"type-text", "--app", "Notes", "--text-stdin", "--json"}, &key);
  EXPECT_EQ(r.status.shellStatus(), 1);
  EXPECT_EQ(
      r.out,
      R"J({"ok":false,"error":{"code":"sensitive_text","message":"refusing to send detected credential text through computer use (aws_access_key)"}})J"
      "\n");
  const std::string tooLong(16385, 'x');
  r = run({"paste-text", "--app", "Notes", "--text-stdin"}, &tooLong);
  EXPECT_EQ(r.status.shellStatus(), 1);
  EXPECT_EQ(r.err, "Error: stdin exceeds 16384 bytes\n");
  const std::string fine = "hello\n";
  r = run({"paste-text", "--app", "Notes", "--text-stdin"}, &fine);
  EXPECT_EQ(r.err, "Error: " + kUnsupported + "\n");
}

TEST_F(ComputerE2E, NothingIsWrittenWithoutAProvider) {
  auto r = run({"screenshot", "--app", "Notes", "--out", (root_ / "shot.png").string()});
  EXPECT_EQ(r.status.shellStatus(), 1);
  EXPECT_FALSE(fs::exists(root_ / "shot.png"));
  r = run({"get-app-state", "--app", "Notes"});
  EXPECT_EQ(r.status.shellStatus(), 1);
  EXPECT_FALSE(fs::exists(root_ / "tollvane-computer-use-screenshots"));
  EXPECT_FALSE(fs::exists(root_ / "xdg"));
}

}  // namespace
