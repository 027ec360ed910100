#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <system_error>
#include <thread>

#include "base/fs.h"
#include "base/platform/process.h"
#include "cli/internal/tools/homes.h"
#include "cli/internal/tools/writers.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "tests/tools/tools_test_util.h"

namespace tollvane::tools {
namespace {

using namespace std::chrono_literals;
using testsupport::TempHome;
using testutil::slurp;

class HomesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    launch.probes().processAlive = [this](int pid) { return pid == livePid; };
    auto r = preparedHomeRoot(store);
    ASSERT_TRUE(r.ok());
    root = *r;
    fs::create_directories(root);
  }

  // A home with the given owners, its folder dated `age` ago.
  fs::path makeHome(const std::string& name, const std::string& owners, std::chrono::hours age,
                    bool withOwnerFile = true) {
    fs::path h = root / name;
    fs::create_directories(h);
    if (withOwnerFile) std::ofstream(h / kPreparedOwnerFile) << owners;
    setAge(h, age);
    return h;
  }
  static void setAge(const fs::path& p, std::chrono::hours age) {
    auto t = std::chrono::file_clock::now() - age;
    fs::last_write_time(p, t);
  }

  TempHome home;
  config::Store store{home.configDir()};
  LaunchEnv launch = launchEnvOf({}, store);
  fs::path root;
  int livePid = 4242;
};

TEST_F(HomesTest, NewHomeIsOwnerOnlyWithOwnerRecord) {
  auto h = newPreparedHome("codex", launch);
  ASSERT_TRUE(h.ok()) << h.error().message();
  EXPECT_EQ(h->parent_path(), root);
  EXPECT_EQ(h->filename().string().rfind("codex-", 0), 0u);
  struct stat st {};
  ASSERT_EQ(::stat(h->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((*h / kPreparedOwnerFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(slurp(*h / kPreparedOwnerFile), std::to_string(platform::currentPid()) + "\n");
  auto h2 = newPreparedHome("codex", launch);
  ASSERT_TRUE(h2.ok());
  EXPECT_NE(*h, *h2);
}

TEST_F(HomesTest, ReadOwnersKeepsPositiveDecimalsOnly) {
  fs::path h = makeHome("x-1", " 12 \nabc\n-3\n0\n7\n\n", 0h);
  EXPECT_EQ(readPreparedHomeOwners(h), (std::vector<int>{12, 7}));
  EXPECT_TRUE(readPreparedHomeOwners(root / "missing").empty());
}

// The pid of a child that has ended and been reaped.
int endedPid() {
  platform::SpawnOptions opt;
  opt.argv = {"/bin/sh", "-c", "exit 0"};
  auto c = platform::spawn(opt);
  EXPECT_TRUE(c.ok());
  int pid = c->pid();
  (void)c->wait();
  return pid;
}

TEST_F(HomesTest, SweepCondemnsOnlyStaleHomes) {
  // Real liveness: this process is a live owner, a reaped child a dead one.
  std::string live = std::to_string(platform::currentPid()) + "\n";
  std::string dead = std::to_string(endedPid()) + "\n";
  makeHome("dead-1", dead, 0h);                      // all owners ended: stale at once
  makeHome("noowner-6d", "", 24h * 6, false);        // survives
  makeHome("noowner-7d", "junk\n", 24h * 7 + 1h);    // stale
  makeHome("live-29d", live, 24h * 29);              // survives
  makeHome("live-30d", dead + live, 24h * 30 + 1h);  // stale
  makeHome(".reaping-old", "", 0h);                  // condemned whatever its age
  std::ofstream(root / "plain-file") << "x";

  auto condemned = condemnStalePreparedHomes(root, std::chrono::system_clock::now(), realLaunchProbes().processAlive);
  std::vector<std::string> names;
  for (const auto& p : condemned) names.push_back(p.filename().string());
  // Name order of the listing: ".reaping-old" sorts first.
  EXPECT_EQ(names,
            (std::vector<std::string>{".reaping-old", ".reaping-dead-1", ".reaping-live-30d", ".reaping-noowner-7d"}));
  EXPECT_TRUE(fs::exists(root / "noowner-6d"));
  EXPECT_TRUE(fs::exists(root / "live-29d"));
  EXPECT_TRUE(fs::exists(root / "plain-file"));
  EXPECT_FALSE(fs::exists(root / "dead-1"));
}

TEST_F(HomesTest, CreatingAHomeSweepsStaleOnesInTheBackground) {
  makeHome("dead-1", "999999\n", 0h);
  makeHome("live-1", std::to_string(livePid) + "\n", 0h);
  ASSERT_TRUE(newPreparedHome("pi", launch).ok());
  testsupport::waitUntil([&] { return !fs::exists(root / ".reaping-dead-1") && !fs::exists(root / "dead-1"); }, 10s);
  EXPECT_FALSE(fs::exists(root / "dead-1"));
  EXPECT_FALSE(fs::exists(root / ".reaping-dead-1"));
  EXPECT_TRUE(fs::exists(root / "live-1"));
}

// A `sessions` folder that is a link is never walked or written through:
// the sweep would remove stale-looking folders wherever it points.
TEST_F(HomesTest, ALinkedRootIsRefusedAndNothingInItsTargetIsTouched) {
  const fs::path elsewhere = home.home() / "elsewhere";
  fs::create_directories(elsewhere / "dead-1");
  std::ofstream(elsewhere / "dead-1" / kPreparedOwnerFile) << "999999\n";
  std::ofstream(elsewhere / "dead-1" / "keep") << "user data";
  fs::create_directories(elsewhere / ".reaping-x");
  fs::remove_all(root);
  fs::create_directory_symlink(elsewhere, root);

  EXPECT_TRUE(condemnStalePreparedHomes(root, std::chrono::system_clock::now(), launch.probes().processAlive).empty());
  auto h = newPreparedHome("claude", launch);
  ASSERT_FALSE(h.ok()) << "a home was made through the link: " << h->string();
  EXPECT_TRUE(base::is(h.error(), base::ErrIsLink)) << h.error().message();
  const std::string m = h.error().message();
  EXPECT_EQ(m.rfind("create prepared client home root: " + root.string() + " is a link to " + elsewhere.string(), 0),
            0u)
      << m;
  EXPECT_NE(m.find("remove the link"), std::string::npos) << m;
  std::this_thread::sleep_for(200ms);  // a background removal would have begun by now
  EXPECT_EQ(slurp(elsewhere / "dead-1" / "keep"), "user data");
  EXPECT_TRUE(fs::exists(elsewhere / ".reaping-x"));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(elsewhere)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".reaping-x", "dead-1"}));
}

TEST_F(HomesTest, TakePreparedArgs) {
  struct Case {
    EnvMap overlay;
    std::vector<std::string> want;
  } cases[] = {
      {{{kPreparedArgvJSONMarker, R"(["--profile","p"])"}, {kPreparedSettingsArgMarker, "/s"}}, {"--profile", "p"}},
      {{{kPreparedArgvJSONMarker, R"({"a":1})"}}, {}},
      {{{kPreparedArgvJSONMarker, R"(["a",1])"}}, {}},
      {{{kPreparedArgvJSONMarker, ""}, {kPreparedSettingsArgMarker, "/s.json"}}, {"--settings", "/s.json"}},
      {{{"OTHER", "1"}}, {}},
  };
  for (auto& c : cases) {
    EnvMap overlay = c.overlay;
    EXPECT_EQ(TakePreparedArgs(overlay), c.want);
    EXPECT_FALSE(overlay.count(kPreparedArgvJSONMarker));
  }
  // The settings marker stays when the argument marker had a value.
  EnvMap both = cases[0].overlay;
  TakePreparedArgs(both);
  EXPECT_TRUE(both.count(kPreparedSettingsArgMarker));
}

TEST_F(HomesTest, CleanupOnlyInsideTheRoot) {
  for (std::string bad : {root.string(), root.parent_path().string(), (home.home() / "elsewhere").string(),
                          (root / ".." / "x").string(), std::string("relative/x")}) {
    EnvMap overlay = {{kPreparedHomeMarker, bad}, {"KEEP", "1"}};
    PreparedHomeRun run = TakePreparedHome(overlay, launch);
    EXPECT_FALSE(run) << bad;
    EXPECT_FALSE(run.adopt) << bad;
    EXPECT_EQ(overlay, (EnvMap{{"KEEP", "1"}})) << bad;
  }
}

TEST_F(HomesTest, CleanupRemovesOnceAndAdoptAppendsTheToolPid) {
  auto h = newPreparedHome("opencode", launch);
  ASSERT_TRUE(h.ok());
  EnvMap overlay = {{kPreparedHomeMarker, h->string()}};
  PreparedHomeRun run = TakePreparedHome(overlay, launch);
  ASSERT_TRUE(run);
  EXPECT_TRUE(overlay.empty());
  run.adopt(777);
  run.adopt(0);
  auto cleanup = run.cleanup;
  EXPECT_EQ(slurp(*h / kPreparedOwnerFile), std::to_string(platform::currentPid()) + "\n777\n");
  cleanup();
  EXPECT_FALSE(fs::exists(*h));
  fs::create_directories(*h);  // a second call must not remove it again
  cleanup();
  EXPECT_TRUE(fs::exists(*h));
}

TEST_F(HomesTest, QuietRemovalOutlastsAReappearingFolder) {
  fs::path h = root / "codex-5";
  fs::create_directories(h / "sub");
  auto start = std::chrono::steady_clock::now();
  removePreparedHomeAfterQuiet(h);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(fs::exists(h));
  EXPECT_GE(took, 100ms);
  EXPECT_LT(took, 5s);  // bounded, with room for a loaded machine

  // A tool that writes into its home for a moment after the launch ended:
  // what it recreates within the quiet period is removed too. A loaded
  // machine can hold the writer back until the removal is over; such a
  // round shows nothing and is run again.
  bool judged = false;
  for (int round = 0; round < 5 && !judged; ++round) {
    fs::create_directories(h);
    std::chrono::steady_clock::time_point wrote;
    std::thread late([&] {
      std::this_thread::sleep_for(30ms);
      fs::create_directories(h / "late");
      std::ofstream(h / "late" / "f") << "x";
      wrote = std::chrono::steady_clock::now();
    });
    removePreparedHomeAfterQuiet(h);
    const auto ended = std::chrono::steady_clock::now();
    late.join();
    if (wrote + 50ms < ended) {
      EXPECT_FALSE(fs::exists(h)) << "recreated " << (ended - wrote) / 1ms << " ms before the removal ended";
      judged = true;
    }
    std::error_code ec;
    fs::remove_all(h, ec);
  }
  EXPECT_TRUE(judged) << "the late writer came after the removal in every round";
}

TEST_F(HomesTest, CodexProfileCopyRemoval) {
  auto persistent = persistentCodexHome(store);
  ASSERT_TRUE(persistent.ok());
  fs::create_directories(*persistent);
  auto touch = [](const fs::path& p) { std::ofstream(p) << "x"; };

  // Derived from the folder name, also after the ".reaping-" rename.
  for (std::string name : {"codex-11", ".reaping-codex-11"}) {
    touch(*persistent / "tollvane-codex-11.config.toml");
    fs::path h = root / name;
    fs::create_directories(h);
    EXPECT_FALSE(removePreparedCodexProfile(h, store));
    EXPECT_FALSE(fs::exists(*persistent / "tollvane-codex-11.config.toml")) << name;
  }
  // A record pointing outside the persistent home is ignored.
  touch(*persistent / "tollvane-codex-12.config.toml");
  touch(home.home() / "tollvane-codex-99.config.toml");
  fs::path h12 = root / "codex-12";
  fs::create_directories(h12);
  std::ofstream(h12 / kCodexProfileRecordFile) << (home.home() / "tollvane-codex-99.config.toml").string();
  EXPECT_FALSE(removePreparedCodexProfile(h12, store));
  EXPECT_FALSE(fs::exists(*persistent / "tollvane-codex-12.config.toml"));
  EXPECT_TRUE(fs::exists(home.home() / "tollvane-codex-99.config.toml"));
  // A valid record wins over the folder name.
  touch(*persistent / "tollvane-codex-77.config.toml");
  fs::path h13 = root / "codex-13";
  fs::create_directories(h13);
  std::ofstream(h13 / kCodexProfileRecordFile) << (*persistent / "tollvane-codex-77.config.toml").string();
  EXPECT_FALSE(removePreparedCodexProfile(h13, store));
  EXPECT_FALSE(fs::exists(*persistent / "tollvane-codex-77.config.toml"));
  // Another tool's home needs nothing.
  EXPECT_FALSE(removePreparedCodexProfile(root / "pi-3", store));
}

}  // namespace
}  // namespace tollvane::tools
