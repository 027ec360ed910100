// `version uninstall` in the built program, on a copy of it in a temporary
// HOME: everything it put on the machine goes, the relay key in DeepSeek
// Harness's credentials included.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/platform/process.h"
#include "tests/support/program_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace platform = tollvane::platform;

class UninstallE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // Everything in HOME's default places, as the uninstall looks for it.
    runner.unsetEnv("XDG_CONFIG_HOME").unsetEnv("XDG_DATA_HOME").unsetEnv("XDG_CACHE_HOME");
    bin_ = home() / ".local" / "bin" / "tollvane";
    fs::create_directories(bin_.parent_path());
    // A link keeps the copy cheap; the uninstall removes the link's name only.
    std::error_code ec;
    // A hard link cannot cross file systems. The error code overload reports that instead of
    // throwing, and the copy below takes over.
    fs::create_hard_link(TOLLVANE_BIN, bin_, ec);
    if (ec) fs::copy_file(TOLLVANE_BIN, bin_);
    make(bin_.string() + ".old", "previous");
    make(home() / ".config" / "tollvane" / "credentials.json", R"({"access_token":"t","user_id":1})");
    make(home() / ".config" / "tollvane" / "codex-home" / "auth.json", R"({"OPENAI_API_KEY":"sk-relay"})");
    make(home() / ".local" / "share" / "tollvane" / "nodes.json", "{}");
    // Two entries, of which only the first holds the relay key; the file belongs to another tool.
    make(home() / ".dsh" / ".credentials.yaml", "TOLLVANE_API_KEY: sk-relay\nother: kept\n");
  }
  fs::path home() const { return runner.home(); }
  static void make(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the program starts.
    std::ofstream(p) << text;
  }
  platform::Captured run(std::vector<std::string> args, const std::string& input = "") {
    platform::SpawnOptions opt = runner.options(std::move(args));
    // Runs the program under its path in HOME instead of the build's own path, so the uninstall
    // meets an installed copy. `input` is what it reads at its question.
    opt.argv[0] = bin_.string();
    return runner.runWith(opt, input);
  }

  tollvane::testsupport::ProgramRunner runner{TOLLVANE_BIN};
  fs::path bin_;
};

TEST_F(UninstallE2E, DryRunAndTheDefaultNoChangeNothing) {
  auto r = run({"version", "uninstall", "--dry-run"});
  EXPECT_EQ(r.status.shellStatus(), 0) << r.err;
  EXPECT_NE(r.out.find("  [-] " + bin_.string() + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Dry run — nothing was changed."), std::string::npos);
  // A bare Enter takes the default answer, No, which is a normal end with status 0.
  r = run({"version", "uninstall"}, "\n");
  EXPECT_EQ(r.status.shellStatus(), 0) << r.err;
  EXPECT_NE(r.out.find("Proceed with uninstall?"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Uninstall cancelled.\n"), std::string::npos) << r.out;
  // Empty input is no answer at all: unlike the Enter above, it ends as an error with status 1.
  r = run({"version", "uninstall"});  // end of input at the question
  EXPECT_EQ(r.status.shellStatus(), 1);
  EXPECT_EQ(r.err, "Error: EOF\n");
  // Checked once after all three runs, so a removal by any of them shows here.
  for (const fs::path& p : {bin_, home() / ".config" / "tollvane", home() / ".local" / "share" / "tollvane",
                            home() / ".dsh" / ".credentials.yaml"})
    EXPECT_TRUE(fs::exists(p)) << p;
}

TEST_F(UninstallE2E, RealUninstallRemovesEverything) {
  auto r = run({"version", "uninstall", "--yes"});
  EXPECT_EQ(r.status.shellStatus(), 0) << r.err;
  EXPECT_NE(r.out.find("\nUninstall complete.\n"), std::string::npos) << r.out;
  for (const fs::path& p : {bin_, fs::path(bin_.string() + ".old"), home() / ".config" / "tollvane",
                            home() / ".local" / "share" / "tollvane"})
    EXPECT_FALSE(fs::exists(p)) << p;
  // The file itself may stay; what counts is that the relay key is no longer in it.
  std::ifstream in(home() / ".dsh" / ".credentials.yaml");
  const std::string left((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(left.find("sk-relay"), std::string::npos) << left;
}

TEST_F(UninstallE2E, KeepConfigStillScrubsToolCredentials) {
  auto r = run({"version", "uninstall", "-y", "--keep-config", "--keep-binary"});
  EXPECT_EQ(r.status.shellStatus(), 0) << r.err;
  EXPECT_TRUE(fs::exists(home() / ".config" / "tollvane" / "credentials.json"));
  // codex-home lies inside the kept configuration folder but holds a relay key in its auth.json,
  // so it goes while credentials.json beside it stays.
  EXPECT_FALSE(fs::exists(home() / ".config" / "tollvane" / "codex-home"));
  EXPECT_TRUE(fs::exists(bin_));
  // Neither keep option covers the data folder, so it is removed as in a full uninstall.
  EXPECT_FALSE(fs::exists(home() / ".local" / "share" / "tollvane"));
  std::ifstream in(home() / ".dsh" / ".credentials.yaml");
  const std::string left((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(left.find("sk-relay"), std::string::npos) << left;
}

}  // namespace
