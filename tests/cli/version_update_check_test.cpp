// The start-up update check: who is asked, the cache windows on the
// context's clock, and the three answers.
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/json.h"
#include "cli/cmd/version/release_feed.h"
#include "cli/cmd/version/update_check.h"
#include "cli/cmd/version/upgrade.h"
#include "fake_context.h"
#include "tests/support/fake_service.h"
#include "tests/support/temp_dir.h"

namespace tollvane::cmd {
namespace {

using namespace std::chrono_literals;
using testing_env::FakeContext;
using testsupport::FakeReply;
using testsupport::FakeService;

// Drives the start-up update check with a local release server, a fake clock and scripted menu
// picks. check() runs it once for a typed command word and returns whether the program should end
// there; lookups() counts requests reaching the server, and cache() reads the record written to
// the config folder. That record carries state from one check() to the next, so most tests call it
// repeatedly and move the clock between calls instead of sleeping.
class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A value inherited from the surroundings could switch the check off and make tests pass or
    // fail for the wrong reason.
    f.env.vars.erase("TOLLVANE_NO_UPDATE_CHECK");
    f.env.vars["TOLLVANE_RELEASE_REPO_WEB"] = svc.url() + "/web";
    f.env.vars["TOLLVANE_RELEASE_REPO_API"] = svc.url() + "/api";
    f.setConfigDir(dir.path() / "cfg");
    // Reads the member at call time, so changing running inside a test takes effect at the next
    // check.
    f.ctx.hooks.update.resolve = [this] { return version::Resolved{running, "abc"}; };
    f.ctx.hooks.update.executable = [] { return std::string("/usr/local/bin/tollvane"); };
    // Reports exit status 0 without starting a process, so picking an update in a test changes
    // nothing on the machine.
    f.processes.onSpawn = [](const platform::SpawnOptions&) { return base::Result<int>(0); };
    latest("v1.5.0");
  }
  // The tag is carried by the last part of the redirect's Location, with no body needed. Calling
  // it again publishes a newer release.
  void latest(const std::string& tag) {
    FakeReply r;
    r.status = 302;
    r.headers.push_back({"Location", svc.url() + "/web/releases/tag/" + tag});
    svc.route("GET", "/web/releases/latest", r);
  }
  std::size_t lookups() const { return svc.count("GET", "/web/releases/latest"); }
  // A missing file gives an empty value rather than a failure, but text that is not JSON makes the
  // parse throw.
  base::ojson cache() const {
    auto text = base::readFile(dir.path() / "cfg" / "update_check.json");
    return text.ok() ? base::ojson::parse(*text) : base::ojson();
  }
  void advance(std::chrono::seconds d) { f.clock.at += d; }
  std::int64_t now() const { return std::chrono::system_clock::to_time_t(f.clock.at); }
  bool check(const std::string& word = "checkin") { return MaybePromptUpdate(f.ctx, word); }

  FakeService svc{FakeService::Options{.defaults = false}};
  testsupport::TempDir dir;
  FakeContext f{"", /*console=*/true};
  std::string running = "1.4.0";
};

TEST_F(UpdateCheckTest, WhoIsNeverAsked) {
  struct Case {
    std::string word;
    bool console;
    std::string noCheck;
    std::string running;
    // Whether the question is expected. Being up to date, as with 1.5.0, also means no question.
    // An opt-out of "1" silences the check while "true" does not.
    bool asked;
  } cases[] = {
      {"checkin", true, "", "1.4.0", true},     {"", true, "", "1.4.0", true},
      {"checkin", false, "", "1.4.0", false},   {"checkin", true, "1", "1.4.0", false},
      {"checkin", true, "true", "1.4.0", true}, {"checkin", true, "", "dev", false},
      {"version", true, "", "1.4.0", false},    {"mcp", true, "", "1.4.0", false},
      {"update", true, "", "1.4.0", false},     {"-v", true, "", "1.4.0", false},
      {"--help", true, "", "1.4.0", false},     {"checkin", true, "", "1.5.0", false},
  };
  for (const auto& c : cases) {
    // Without a fresh folder the question put in one case would hold back the question in the
    // next.
    std::filesystem::remove_all(dir.path() / "cfg");
    svc.clearRequests();
    f.prompter.forget();
    f.setConsole(c.console);
    if (c.noCheck.empty()) f.env.vars.erase("TOLLVANE_NO_UPDATE_CHECK");
    else f.env.vars["TOLLVANE_NO_UPDATE_CHECK"] = c.noCheck;
    running = c.running;
    EXPECT_FALSE(check(c.word));
    EXPECT_EQ(f.prompter.asked.size(), c.asked ? 1u : 0u) << c.word << " " << c.noCheck << " " << c.running;
    // These three conditions must stop the check before it uses the network. Version 1.5.0 is left
    // out because only a lookup can show that it is current.
    if (c.running == "dev" || !c.console || c.noCheck == "1") {
      EXPECT_EQ(lookups(), 0u) << "nothing looked up";
    }
  }
}

TEST_F(UpdateCheckTest, QuestionAndCacheRecord) {
  f.prompter.picks = {1};  // remind me later
  EXPECT_FALSE(check());
  ASSERT_EQ(f.prompter.asked.size(), 1u);
  EXPECT_EQ(f.prompter.asked[0],
            "A new version of tollvane is available: 1.4.0 → v1.5.0\nWhat would you like to do? | Update now | "
            "Remind me later | Skip this version");
  const auto c = cache();
  // The clock has not moved, so all three times are equal. Comparing the full text also rules out
  // extra fields such as skipped_version.
  EXPECT_EQ(c.dump(), base::ojson({{"checked_at", now()},
                                   {"last_fetch_attempt_at", now()},
                                   {"latest_version", "v1.5.0"},
                                   {"last_prompted_at", now()}})
                          .dump());
  // Only the owner may read or write the record (0600), and only the owner may enter its folder
  // (0700).
  const auto mode = std::filesystem::status(dir.path() / "cfg" / "update_check.json").permissions();
  EXPECT_EQ(mode & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(std::filesystem::status(dir.path() / "cfg").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

TEST_F(UpdateCheckTest, RemindLaterKeepsTheQuestionAwayTwelveHours) {
  f.prompter.picks = {1};
  check();
  // One minute short of the window: the release is looked up, but the question stays away. The
  // further minute makes exactly 12 hours, which is already enough to ask again.
  advance(11h + 59min);
  EXPECT_FALSE(check());
  EXPECT_EQ(f.prompter.asked.size(), 1u);
  EXPECT_EQ(lookups(), 2u) << "every start looks the release up";
  advance(1min);
  check();
  EXPECT_EQ(f.prompter.asked.size(), 2u);
}

TEST_F(UpdateCheckTest, SkipHoldsUntilANewerTag) {
  f.prompter.picks = {2};
  check();
  EXPECT_EQ(cache()["skipped_version"], "v1.5.0");
  // A day is beyond the twelve-hour reminder window, so only the skip can be holding the question
  // back.
  advance(24h);
  check();
  EXPECT_EQ(f.prompter.asked.size(), 1u);
  latest("v1.6.0");
  advance(24h);
  check();
  EXPECT_EQ(f.prompter.asked.size(), 2u);
  EXPECT_FALSE(cache().contains("skipped_version")) << "a newer release clears the skip";
}

TEST_F(UpdateCheckTest, FailedLookupWaitsAnHourAndSuccessResets) {
  svc.removeRoute("GET", "/web/releases/latest");  // 404: the lookup fails
  check();
  EXPECT_EQ(lookups(), 1u);
  EXPECT_TRUE(f.prompter.asked.empty());
  EXPECT_EQ(cache()["last_fetch_attempt_at"], now());
  // The attempt is stamped while checked_at stays 0, which tells a failed lookup from a successful
  // one.
  EXPECT_EQ(cache()["checked_at"], 0);
  advance(59min);
  check();
  EXPECT_EQ(lookups(), 1u) << "no lookup within the hour after a failure";
  // Exactly 60 minutes after the failure, the wait is over.
  advance(1min);
  latest("v1.5.0");
  f.prompter.picks = {1};
  check();
  EXPECT_EQ(lookups(), 2u);
  EXPECT_EQ(f.prompter.asked.size(), 1u);
  // Far less than an hour, to show that the wait applies after failures only.
  advance(5min);
  check();
  EXPECT_EQ(lookups(), 3u) << "after a success every start looks up again";
}

TEST_F(UpdateCheckTest, UnreachableHostCostsOneBoundedLookupThenNothingForAnHour) {
  // The host accepts the request and never answers while the test runs. The
  // handler may still be waking up after the test body has ended, so what it
  // shares with the test lives as long as it does.
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool release = false;
    int arrived = 0;
  };
  auto gate = std::make_shared<Gate>();
  svc.route("GET", "/web/releases/latest", [gate](const testsupport::RecordedRequest&) {
    std::unique_lock lock(gate->mu);
    ++gate->arrived;
    // Waiting gives up the mutex, so the test can lock it to set the flag. The predicate covers a
    // release that comes before the wait begins, and the 20 s cap lets the handler finish even if
    // no signal arrives.
    gate->cv.wait_for(lock, 20s, [&] { return gate->release; });
    return FakeReply::Text("late", 500);
  });
  // Far below the handler's 20 s, so the lookup's own deadline is what ends it.
  f.ctx.hooks.updateCheck.lookupTimeout = 150ms;
  int calls = 0;
  base::Error failure;
  // Wraps the real fetch to count attempts and keep the error, which check() itself does not
  // return.
  f.ctx.hooks.updateCheck.fetch = [&](app::Context& c, const base::Context& d) {
    ++calls;
    auto r = fetchLatestTag(c, d);
    if (!r.ok()) failure = r.error();
    return r;
  };
  EXPECT_FALSE(check());
  EXPECT_TRUE(failure) << "the lookup gave up at its deadline";
  advance(30min);
  EXPECT_FALSE(check());
  {
    std::lock_guard lock(gate->mu);
    gate->release = true;
    // Zero is allowed too: the deadline may pass before the handler is entered. The exact count is
    // therefore taken from calls.
    EXPECT_LE(gate->arrived, 1);
  }
  // Signalled after the lock's scope has closed, so a woken handler need not wait for it.
  gate->cv.notify_all();
  EXPECT_EQ(calls, 1) << "one lookup, none within the hour after it failed";
  EXPECT_EQ(cache()["checked_at"], 0);
  EXPECT_TRUE(f.prompter.asked.empty());
}

TEST_F(UpdateCheckTest, DamagedCacheIsReplaced) {
  std::filesystem::create_directories(dir.path() / "cfg");
  std::ofstream(dir.path() / "cfg" / "update_check.json") << "{not json";
  f.prompter.picks = {1};
  check();
  EXPECT_EQ(cache()["latest_version"], "v1.5.0");
  // Well-formed JSON with a string where a time belongs. Loading still succeeds but yields no
  // record, so damage is treated like an absent cache.
  std::ofstream(dir.path() / "cfg" / "update_check.json") << R"({"checked_at":"soon"})";
  auto loaded = loadUpdateCheckCache(f.ctx);
  ASSERT_TRUE(loaded.ok());
  EXPECT_FALSE(loaded->has_value());
}

TEST_F(UpdateCheckTest, UpdateNowEndsTheRunOnlyWhenAnUpgradeRan) {
  // Homebrew install: the upgrade runs and the typed command must not.
  f.ctx.hooks.update.executable = [] { return std::string("/opt/homebrew/Cellar/tollvane/1.4.0/bin/tollvane"); };
  std::vector<std::string> ran;
  f.processes.onSpawn = [&](const platform::SpawnOptions& o) {
    // Keeps just the first two words of each command, enough to check which steps ran and in what
    // order.
    ran.push_back(o.argv.at(0) + " " + o.argv.at(1));
    return base::Result<int>(0);
  };
  f.prompter.picks = {0};
  EXPECT_TRUE(check());
  EXPECT_EQ(ran, (std::vector<std::string>{"brew update", "brew upgrade"}));
  // An unknown method only prints the hint: the command goes on.
  f.ctx.hooks.update.executable = [] { return std::string("/usr/bin/tollvane"); };
  // Past the twelve-hour window, since the question would otherwise not return and the pick would
  // go unused.
  advance(13h);
  f.prompter.picks = {0};
  EXPECT_FALSE(check());
  // A failing upgrade is reported and the command goes on.
  f.ctx.hooks.update.executable = [] { return std::string("/opt/homebrew/Cellar/tollvane/1.4.0/bin/tollvane"); };
  // Every command now exits with 1, so the upgrade fails at its first step and the message names
  // "brew update".
  f.processes.onSpawn = [](const platform::SpawnOptions&) { return base::Result<int>(1); };
  advance(13h);
  f.prompter.picks = {0};
  EXPECT_FALSE(check());
  EXPECT_NE(f.err.str().find("update: brew update: exit status 1\n"), std::string::npos) << f.err.str();
}

TEST_F(UpdateCheckTest, CacheWriteFailureWarns) {
  // A plain file at the config path keeps the folder from being created, so the record cannot be
  // written.
  std::ofstream(dir.path() / "cfg") << "a file where the folder should be";
  f.prompter.picks = {1};
  check();
  EXPECT_NE(f.err.str().find("tollvane: update-check cache write failed: "), std::string::npos) << f.err.str();
  EXPECT_EQ(f.prompter.asked.size(), 1u) << "the question still comes";
}

}  // namespace
}  // namespace tollvane::cmd
