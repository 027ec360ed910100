// The editor's command-line runner against a fake `code` script that records
// its argument vector: exact output caps, an editor that hangs, the listing
// rules and arguments that hold spaces.
#include "desktop/src/handoff/editor_cli.h"

#include <gtest/gtest.h>

#include "base/fs.h"
#include "tests/desktop/sidecar_fakes.h"
#include "tests/support/temp_dir.h"

namespace tollvane::desktop::handoff {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Turns a shell body into an EditorCli whose program is a script in a temporary folder. The record
// is appended to, so several runs through one object would add up in it.
struct FakeEditor {
  testsupport::TempDir dir;
  fs::path record = dir.path() / "argv";
  // `body` runs after the arguments are recorded, one per line.
  EditorCli cli(const std::string& body) {
    // The expansion without a colon prints unset only for a variable that is absent, so DEV=[]
    // proves VSCODE_DEV was passed and empty.
    auto program = testing::writeScript(dir.path() / "code",
                                        "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + record.string() +
                                            "'\nprintf 'ELECTRON=%s DEV=[%s]\\n' \"$ELECTRON_RUN_AS_NODE\" "
                                            "\"${VSCODE_DEV-unset}\" >> '" +
                                            record.string() + "'\n" + body);
    return EditorCli{program, {"--lead"}, {{"ELECTRON_RUN_AS_NODE", "1"}, {"VSCODE_DEV", ""}}};
  }
  std::string recorded() { return base::readFile(record).value_or(""); }
};

TEST(EditorCliRunner, PassesArgumentsWholeAndSetsTheEnvironment) {
  FakeEditor e;
  // An exit status of 3 is still a result for the runner; judging it is left to the caller. The
  // path with a space has to arrive as one argument, hence one line in the record.
  auto r = run_editor_cli(e.cli("echo out; echo err >&2; exit 3"), {"--install-extension", "/a folder/x y.vsix"});
  ASSERT_TRUE(r) << codeOf(r);
  EXPECT_EQ(r->stdout_, "out\n");
  EXPECT_EQ(r->stderr_, "err\n");
  EXPECT_EQ(r->exit_code, 3u);
  EXPECT_EQ(e.recorded(), "--lead\n--install-extension\n/a folder/x y.vsix\nELECTRON=1 DEV=[]\n");
}

TEST(EditorCliRunner, OutputCapIsExactOnBothStreams) {
  FakeEditor e;
  const std::string cap = std::to_string(1048576);
  const std::string over = std::to_string(1048577);
  // Both streams are filled to the limit in one run, 2097152 bytes together, so each stream must
  // have its own allowance.
  auto exact = run_editor_cli(e.cli("head -c " + cap + " /dev/zero; head -c " + cap + " /dev/zero >&2"), {});
  ASSERT_TRUE(exact) << codeOf(exact);
  EXPECT_EQ(exact->stdout_.size(), 1048576u);
  EXPECT_EQ(exact->stderr_.size(), 1048576u);
  for (const std::string& body :
       {"head -c " + over + " /dev/zero; sleep 30", "head -c " + over + " /dev/zero >&2; sleep 30"}) {
    const auto started = std::chrono::steady_clock::now();
    auto r = run_editor_cli(e.cli(body), {});
    ASSERT_FALSE(r) << body;
    EXPECT_EQ(codeOf(r), "invalid_protocol");
    // The script would sleep 30 seconds after the extra byte; finishing within 10 means the runner
    // stopped it on overflow.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "the process was not ended";
  }
}

TEST(EditorCliRunner, AnEditorThatNeverEndsIsStoppedAtTheDeadline) {
  FakeEditor e;
  EditorCliLimits limits;
  // Far above the moment the editor takes to note its pid, which a loaded
  // machine can stretch, and far below its sleep.
  limits.deadline = 3s;
  const fs::path pidFile = e.dir.path() / "pid";
  const auto started = std::chrono::steady_clock::now();
  // With exec the sleep takes over the shell's process, so the pid written before it is the one
  // that must be gone afterwards.
  auto r = run_editor_cli(e.cli("echo $$ > '" + pidFile.string() + "'; exec sleep 60"), {}, limits);
  ASSERT_FALSE(r);
  EXPECT_EQ(codeOf(r), "launch_failed");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  const int pid = std::stoi(base::readFile(pidFile).value_or("0"));
  EXPECT_FALSE(platform::isAlive(pid));
}

TEST(EditorCliRunner, StartFailureIsLaunchFailed) {
  auto r = run_editor_cli(EditorCli{"/nonexistent/code", {}, {}}, {"--list-extensions"});
  ASSERT_FALSE(r);
  EXPECT_EQ(codeOf(r), "launch_failed");
}

TEST(EditorExtensionInstalled, ListingRules) {
  struct Case {
    std::string body;
    std::string result;  // "true", "false" or a code
  };
  // Lines are trimmed, carriage return included, and compared without regard to case, but a
  // version suffix spoils the match. A failing exit outweighs a matching line, and one byte that
  // is not UTF-8 voids the whole listing. Warnings on the error stream do not count.
  const std::vector<Case> cases = {
      {"printf 'ms-python.python\\r\\n  TollVane-AI.Tollvane-VSCode  \\r\\n'", "true"},
      {"printf 'tollvane-ai.tollvane-vscode@2.1.0\\n'", "false"},
      {"printf ''", "false"},
      {"printf 'tollvane-ai.tollvane-vscode\\n'; exit 1", "launch_failed"},
      {"printf 'tollvane-ai.tollvane-vscode\\n\\377\\n'", "invalid_protocol"},
      {"i=0; while [ $i -lt 200 ]; do echo warning >&2; i=$((i+1)); done; echo tollvane-ai.tollvane-vscode", "true"},
  };
  for (const auto& c : cases) {
    FakeEditor e;
    auto r = editor_extension_installed(e.cli(c.body));
    const std::string got = r ? (*r ? "true" : "false") : codeOf(r);
    EXPECT_EQ(got, c.result) << c.body;
    // The first 25 characters are the two argument lines, 7 and 18 long with their line breaks;
    // the environment line follows them.
    EXPECT_EQ(e.recorded().substr(0, 25), "--lead\n--list-extensions\n");
  }
}

}  // namespace
}  // namespace tollvane::desktop::handoff
