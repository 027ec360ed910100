// Sign-out: credentials and tool credentials removed, warnings for what
// stays, and prepared homes of ended launches cleared.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

#include "cli/cmd/auth/logout.h"
#include "cli/internal/credentiallock/credentiallock.h"
#include "cli/internal/tools/deepseek_harness.h"
#include "sdk/config/config.h"
#include "temp_env.h"

namespace tollvane::cmd {
namespace {

namespace fs = std::filesystem;

class LogoutTest : public testing_env::TempConfigEnv {
 protected:
  testing_env::FakeContext f{home_};
  std::ostringstream& out = f.out;
  void SetUp() override {
    TempConfigEnv::SetUp();
    // Points the harness at a folder inside the temporary home, so the credentials file that is
    // scrubbed is the one the tests write.
    f.env.put("DSH_HOME", (home_.home() / ".dsh").string());
  }
  void TearDown() override {
    std::error_code ec;
    // One test leaves this folder read-only, and the base clean-up could not empty it. In the
    // other tests it is usually missing, and the error_code swallows that.
    fs::permissions(configDir_ / "codex-home", fs::perms::owner_all, ec);
    TempConfigEnv::TearDown();
  }
  // Creates the missing parent folders too, so a path below credentials.json turns that name into
  // a folder.
  void makeFile(const fs::path& p, const std::string& text = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  // Builds a prepared home with a key in it. owners is the text of its owner file, one process id
  // per line; an empty string leaves the file out.
  fs::path makeHome(const std::string& name, const std::string& owners) {
    fs::path h = configDir_ / "sessions" / name;
    makeFile(h / "auth.json", "{\"key\":\"sk-secret\"}");
    if (!owners.empty()) makeFile(h / ".tollvane-owner", owners);
    return h;
  }
};

TEST_F(LogoutTest, RemovesSessionToolHomesAndDeepSeekKey) {
  config::Credentials c;
  c.AccessToken = "t";
  ASSERT_FALSE(store().Save(c));
  makeFile(configDir_ / "codex-home" / "auth.json");
  makeFile(configDir_ / "hermes-home" / "config.yaml");
  // A loose file in `sessions` is not a prepared home and must outlive the sign-out.
  makeFile(configDir_ / "sessions" / "keep.txt");
  // The relay key is the only entry, so the file goes as a whole once the key is taken out.
  makeFile(home_.home() / ".dsh" / ".credentials.yaml", std::string(tools::kDeepSeekHarnessKeyName) + ": sk-relay\n");

  ASSERT_FALSE(Logout(f.ctx, {}));
  EXPECT_EQ(out.str(), "Logged out.\n");
  EXPECT_FALSE(fs::exists(configDir_ / "credentials.json"));
  EXPECT_FALSE(fs::exists(configDir_ / "codex-home"));
  EXPECT_FALSE(fs::exists(configDir_ / "hermes-home"));
  EXPECT_TRUE(fs::exists(configDir_ / "sessions" / "keep.txt"));
  EXPECT_FALSE(fs::exists(home_.home() / ".dsh" / ".credentials.yaml"));
}

// The tools' copies of the key go before the session: a sign-out that
// cannot delete credentials.json fails with the user still signed in, never
// signed out with keys left in the tools' files.
TEST_F(LogoutTest, ToolCopiesOfTheKeyGoBeforeTheSession) {
  makeFile(configDir_ / "credentials.json" / "in-the-way");  // a folder: its removal fails
  makeFile(configDir_ / "codex-home" / "auth.json");
  makeFile(configDir_ / "hermes-home" / "config.yaml");
  makeFile(home_.home() / ".dsh" / ".credentials.yaml", std::string(tools::kDeepSeekHarnessKeyName) + ": sk-relay\n");
  base::Error e = Logout(f.ctx, {});
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message().rfind("remove credentials: ", 0), 0u) << e.message();
  EXPECT_FALSE(fs::exists(configDir_ / "codex-home"));
  EXPECT_FALSE(fs::exists(configDir_ / "hermes-home"));
  EXPECT_FALSE(fs::exists(home_.home() / ".dsh" / ".credentials.yaml"));
  // The closing line would be false here, as the session is still on disk.
  EXPECT_EQ(out.str().find("Logged out."), std::string::npos);
}

// Copies of the key that writers killed before their rename left behind go
// with the files they were copies of.
TEST_F(LogoutTest, StaleCopiesOfTheKeyGoToo) {
  config::Credentials c;
  c.AccessToken = "t";
  ASSERT_FALSE(store().Save(c));
  // Dated thirty seconds back so that the copies count as left behind and not as a write still
  // under way.
  const auto aWhileAgo = fs::file_time_type::clock::now() - std::chrono::seconds(30);
  const fs::path copies[] = {configDir_ / "credentials.json.tmp-111",
                             home_.home() / ".dsh" / ".credentials.yaml.tmp-222"};
  for (const auto& p : copies) {
    makeFile(p, "sk-relay");
    fs::last_write_time(p, aWhileAgo);
  }
  // The real file holds no relay key and has another setting in it, so it stays while the copy
  // beside it goes.
  makeFile(home_.home() / ".dsh" / ".credentials.yaml", "other: 1\n");
  ASSERT_FALSE(Logout(f.ctx, {}));
  for (const auto& p : copies) EXPECT_FALSE(fs::exists(p)) << p;
  EXPECT_TRUE(fs::exists(home_.home() / ".dsh" / ".credentials.yaml"));
}

TEST_F(LogoutTest, AFailingScrubberIsAWarningNamingTheTool) {
  // Valid YAML, but a list has no keys to look the relay key up by, so the file cannot be
  // scrubbed.
  makeFile(home_.home() / ".dsh" / ".credentials.yaml", "- a list, not a mapping\n");
  ASSERT_FALSE(Logout(f.ctx, {}));
  const std::string o = out.str();
  // The warning gives the tool's name where a tool home would give its path.
  EXPECT_EQ(o.rfind("  warning: couldn't remove cached tool credentials at DeepSeek Harness (", 0), 0u) << o;
  EXPECT_NE(o.find(") — delete it by hand\nLogged out.\n"), std::string::npos) << o;
}

// A credentials file that would make the YAML library loop for ever (a
// directive with an invalid UTF-8 byte) is refused as a parse error: the
// sign-out ends, warns, and leaves the credentials lock free.
TEST_F(LogoutTest, HostileDeepSeekCredentialsEndWithAWarning) {
  // The percent sign is column 1 and the stray byte 0xB3 column 2, which is the position the
  // warning has to report.
  const std::string hostile = "%\xb3\n" + std::string(tools::kDeepSeekHarnessKeyName) + ": sk-relay\n";
  makeFile(home_.home() / ".dsh" / ".credentials.yaml", hostile);
  ASSERT_FALSE(Logout(f.ctx, {}));
  const std::string o = out.str();
  EXPECT_NE(o.find("yaml: line 1, column 2: invalid UTF-8) — delete it by hand\nLogged out.\n"), std::string::npos)
      << o;
  std::ifstream in(home_.home() / ".dsh" / ".credentials.yaml", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), hostile) << "a refused file is left as it was";
  // The lock can be had within 200 milliseconds only if the sign-out has let go of it, even though
  // the scrub failed.
  auto lock = credentiallock::acquire(store(), std::chrono::milliseconds(200));
  ASSERT_TRUE(lock.ok()) << lock.error().message();
  (*lock)();
}

TEST_F(LogoutTest, AToolHomeThatCannotBeRemovedIsAWarningOnly) {
  if (::geteuid() == 0) GTEST_SKIP() << "root removes read-only folders";
  makeFile(configDir_ / "codex-home" / "sub" / "auth.json");
  // Without write permission on the folder its entries can be listed but not unlinked, so `sub`
  // stays and the removal fails.
  fs::permissions(configDir_ / "codex-home", fs::perms::owner_read | fs::perms::owner_exec);
  ASSERT_FALSE(Logout(f.ctx, {}));
  const std::string o = out.str();
  const std::string prefix =
      "  warning: couldn't remove cached tool credentials at " + (configDir_ / "codex-home").string() + " (";
  EXPECT_EQ(o.rfind(prefix, 0), 0u) << o;
  EXPECT_NE(o.find(") — delete it by hand\nLogged out.\n"), std::string::npos) << o;
}

// A linked `sessions` folder is not walked: the homes of ended launches are
// looked for only in a real folder, and the link is named in a warning.
TEST_F(LogoutTest, ALinkedSessionsFolderIsRefusedWithAWarning) {
  const fs::path elsewhere = home_.home() / "elsewhere";
  // A process id far above those a system hands out, so this home looks abandoned and only the
  // link protects it.
  makeFile(elsewhere / "codex-2" / ".tollvane-owner", "2147483000\n");
  makeFile(elsewhere / "codex-2" / "keep", "user data");
  fs::create_directories(configDir_);
  fs::create_directory_symlink(elsewhere, configDir_ / "sessions");
  ASSERT_FALSE(Logout(f.ctx, {}));
  EXPECT_TRUE(fs::exists(elsewhere / "codex-2" / "keep"));
  const std::string o = out.str();
  EXPECT_NE(o.find("  warning: couldn't remove cached tool credentials at " + (configDir_ / "sessions").string() +
                   " (" + (configDir_ / "sessions").string() + " is a link to " + elsewhere.string()),
            std::string::npos)
      << o;
  EXPECT_NE(o.find("Logged out.\n"), std::string::npos) << o;
  // Declares every owner dead, so a walk through the link would delete codex-2.
  auto alive = [](int) { return false; };
  EXPECT_TRUE(removeAbandonedPreparedHomes(configDir_ / "sessions", config::Store(configDir_), alive).empty());
  EXPECT_TRUE(fs::exists(elsewhere / "codex-2" / "keep"));
}

TEST_F(LogoutTest, PreparedHomesOfEndedLaunchesGoLiveOnesStay) {
  const fs::path live = makeHome("claude-1", std::to_string(::getpid()) + "\n");
  const fs::path dead = makeHome("codex-2", "2147483000\n");
  // One living owner among the two is enough to keep the home.
  const fs::path mixed = makeHome("gemini-3", "2147483000\n" + std::to_string(::getpid()) + "\n");
  // Without an owner file, age decides: a home just made may belong to a launch that has yet to
  // write its owner, while one two hours old is cleared.
  const fs::path young = makeHome("qwen-4", "");
  const fs::path old = makeHome("kimi-5", "");
  // Set after makeHome, because creating a file in the folder updates the folder's own time.
  fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(2));
  auto alive = [](int pid) { return pid == ::getpid(); };
  EXPECT_TRUE(removeAbandonedPreparedHomes(configDir_ / "sessions", config::Store(configDir_), alive).empty());
  EXPECT_TRUE(fs::exists(live));
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(mixed));
  EXPECT_TRUE(fs::exists(young));
  EXPECT_FALSE(fs::exists(old));
  // A `sessions` folder that does not exist is no failure: there is nothing to clear and nothing
  // to report.
  EXPECT_TRUE(removeAbandonedPreparedHomes(configDir_ / "missing", config::Store(configDir_), alive).empty());
}

}  // namespace
}  // namespace tollvane::cmd
