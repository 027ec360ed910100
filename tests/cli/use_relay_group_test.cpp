// The routing-group picker and the first relay key of an account.
#include <ctime>
#include <sstream>

#include <gtest/gtest.h>

#include "cli/cmd/use/relay_group.h"
#include "fake_context.h"
#include "sdk/api/relay_key.h"
#include "tests/support/fake_service.h"
#include "tests/support/temp_dir.h"

namespace tollvane::cmd {
namespace {

using testsupport::FakeReply;
using testsupport::ojson;

class RelayGroup : public ::testing::Test {
 protected:
  void SetUp() override {
    creds_.APIBase = service_.url();
    creds_.AccessToken = "access-1";
    creds_.UserID = 42;
    ASSERT_FALSE(home_.store().Save(creds_));
  }
  testsupport::TempHome home_;
  testsupport::FakeService service_;
  testing_env::FakeContext f{home_};
  config::Credentials creds_;
  std::ostringstream& out_ = f.out;
  std::vector<std::string>& asked_ = f.prompter.asked;
};

TEST_F(RelayGroup, PicksAmongTheGroupsOfEnabledKeys) {
  service_.setTokens({ojson{{"id", 1}, {"status", 2}, {"group", "a"}}, ojson{{"id", 2}, {"status", 1}, {"group", "b"}},
                      ojson{{"id", 3}, {"status", 1}, {"group", "b"}}, ojson{{"id", 4}, {"status", 1}, {"group", ""}},
                      ojson{{"id", 5}, {"status", 1}, {"group", "\x1b[31mred"}}});
  f.prompter.picks = {1, 2};
  auto g = pickGroupInteractive(f.ctx, creds_);
  ASSERT_TRUE(g.ok()) << g.error().message();
  EXPECT_EQ(*g, "");
  // A disabled key's group is not offered; rows are shown without escape sequences.
  EXPECT_EQ(asked_, std::vector<std::string>{"Pick a routing group: | b | (default — resolve automatically) | red"});
  EXPECT_EQ(*pickGroupInteractive(f.ctx, creds_), "\x1b[31mred");
}

TEST_F(RelayGroup, NoEnabledKeysNoPicker) {
  service_.setTokens({ojson{{"id", 1}, {"status", 2}, {"group", "a"}}});
  auto g = pickGroupInteractive(f.ctx, creds_);
  ASSERT_FALSE(g.ok());
  EXPECT_EQ(g.error().message(),
            "no enabled relay API keys on your account to pick a group from — create one in the Tollvane dashboard, "
            "then 'tollvane auth login'");
  EXPECT_TRUE(asked_.empty());
}

TEST_F(RelayGroup, CreatesTheFirstKeyAndCachesIt) {
  service_.setTokens({});
  auto key = createDefaultRelayKey(f.ctx, creds_);
  ASSERT_TRUE(key.ok()) << key.error().message();
  auto posts = service_.requests("POST", "/api/token/");
  ASSERT_EQ(posts.size(), 1u);
  ojson body = posts[0].json();
  EXPECT_EQ(body["expired_time"], -1);
  EXPECT_EQ(body["remain_quota"], 0);
  EXPECT_EQ(body["unlimited_quota"], true);
  EXPECT_EQ(body["model_limits_enabled"], false);
  EXPECT_EQ(body["group"], "auto");
  EXPECT_EQ(body["cross_group_retry"], true);
  const std::string name = body["name"];
  EXPECT_EQ(out_.str(), "Created relay API key \"" + name + "\".\n");
  EXPECT_EQ(*key, service_.tokens().front()["key"].get<std::string>());
  EXPECT_EQ(home_.store().Load()->RelayKey, *key);
}

TEST_F(RelayGroup, RetriesOnceWithoutGroupButNotAfter401) {
  int calls = 0;
  service_.setTokens({});
  service_.route("POST", "/api/token/", [&](const testsupport::RecordedRequest&) {
    if (++calls == 1) return FakeReply::EnvelopeError("group auto is not available");
    service_.setTokens({ojson{{"id", 9}, {"key", "sk-second"}, {"status", 1}, {"group", ""}}});
    return FakeReply::Envelope(nullptr);
  });
  auto key = createDefaultRelayKey(f.ctx, creds_);
  ASSERT_TRUE(key.ok()) << key.error().message();
  EXPECT_EQ(*key, "sk-second");
  auto posts = service_.requests("POST", "/api/token/");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_FALSE(posts[1].json().contains("group")) << posts[1].body;
  EXPECT_EQ(posts[1].json()["cross_group_retry"], false);

  service_.clearRequests();
  service_.route("POST", "/api/token/", FakeReply::JSON({{"message", "expired"}}, 401));
  auto expired = createDefaultRelayKey(f.ctx, creds_);
  ASSERT_FALSE(expired.ok());
  EXPECT_EQ(expired.error().message(), "your session expired — run 'tollvane auth login' again");
  EXPECT_EQ(service_.count("POST", "/api/token/"), 1u);

  service_.route("POST", "/api/token/", FakeReply::EnvelopeError("quota"));
  auto failed = createDefaultRelayKey(f.ctx, creds_);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "create relay API key: quota");
}

TEST_F(RelayGroup, CreatedButNotListedIsItsOwnFailure) {
  // Not "no key on the account", which a launch would explain as "create one
  // in the dashboard".
  service_.setTokens({});
  service_.route("POST", "/api/token/", FakeReply::Envelope(nullptr));
  auto unlisted = createDefaultRelayKey(f.ctx, creds_);
  ASSERT_FALSE(unlisted.ok());
  EXPECT_EQ(unlisted.error().message().rfind("created a relay API key, but could not fetch it: ", 0), 0u)
      << unlisted.error().message();
  EXPECT_FALSE(base::is(unlisted.error(), api::ErrNoEnabledRelayKey));
}

TEST_F(RelayGroup, NoQuestionWithoutConsole) {
  f.prompter.answers = {true};
  auto key = createDefaultRelayKeyInteractive(f.ctx, creds_);
  ASSERT_FALSE(key.ok());
  EXPECT_TRUE(base::is(key.error(), api::ErrNoEnabledRelayKey));
  EXPECT_EQ(service_.count("POST", "/api/token/"), 0u);
  EXPECT_TRUE(asked_.empty());

  // On a console the user is asked first, and a no cancels.
  f.setConsole(true);
  f.prompter.answers = {false};
  key = createDefaultRelayKeyInteractive(f.ctx, creds_);
  ASSERT_FALSE(key.ok());
  EXPECT_EQ(key.error().message(), "Canceled.");
  EXPECT_EQ(asked_.back(), "No relay API key exists yet. Create a default unlimited key now? [Y/n]");
  EXPECT_EQ(service_.count("POST", "/api/token/"), 0u);
}

TEST(RelayKeyName, TwentyFourHourLocalTime) {
  testsupport::ScopedTimeZone zone("UTC");
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 14;
  t.tm_hour = 9;
  auto at = std::chrono::system_clock::from_time_t(::timegm(&t));
  EXPECT_EQ(defaultRelayKeyName(at), "tollvane-cli-20261214-090000");
  t.tm_hour = 21;
  t.tm_min = 5;
  t.tm_sec = 7;
  EXPECT_EQ(defaultRelayKeyName(std::chrono::system_clock::from_time_t(::timegm(&t))), "tollvane-cli-20261214-210507");
}

}  // namespace
}  // namespace tollvane::cmd
