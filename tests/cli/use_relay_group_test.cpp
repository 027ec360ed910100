// The routing-group picker and the first relay key of an account.
#include <unistd.h>

#include <ctime>
#include <sstream>

#include <gtest/gtest.h>

#include "cli/cmd/use/relay_group.h"
#include "cli/internal/cliout/cliout.h"
#include "cli/internal/cliprompt/prompt_io.h"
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
    ASSERT_FALSE(config::Save(creds_));
    prevOut_ = cliout::SetOut(&out_);
  }
  void TearDown() override { cliout::SetOut(prevOut_); }
  // Standard input for the numbered pickers; what they print is kept.
  std::unique_ptr<cliprompt::ScopedPromptIO> answer(const std::string& text) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds[1]);
    inFd_ = fds[0];
    cliprompt::PromptIO io;
    io.inFd = fds[0];
    io.write = [this](std::string_view s) { prompted_ += s; };
    io.interactive = [] { return false; };
    return std::make_unique<cliprompt::ScopedPromptIO>(io);
  }
  ~RelayGroup() override {
    if (inFd_ >= 0) ::close(inFd_);
  }

  testsupport::TempHome home_;
  testsupport::FakeService service_;
  config::Credentials creds_;
  std::ostringstream out_;
  std::ostream* prevOut_ = nullptr;
  std::string prompted_;
  int inFd_ = -1;
};

TEST_F(RelayGroup, PicksAmongTheGroupsOfEnabledKeys) {
  service_.setTokens({ojson{{"id", 1}, {"status", 2}, {"group", "a"}}, ojson{{"id", 2}, {"status", 1}, {"group", "b"}},
                      ojson{{"id", 3}, {"status", 1}, {"group", "b"}}, ojson{{"id", 4}, {"status", 1}, {"group", ""}},
                      ojson{{"id", 5}, {"status", 1}, {"group", "\x1b[31mred"}}});
  {
    auto io = answer("2\n");
    auto g = pickGroupInteractive(creds_);
    ASSERT_TRUE(g.ok()) << g.error().message();
    EXPECT_EQ(*g, "");
  }
  EXPECT_NE(prompted_.find("Pick a routing group:"), std::string::npos) << prompted_;
  EXPECT_NE(prompted_.find("(default — resolve automatically)"), std::string::npos);
  EXPECT_EQ(prompted_.find(" a\n"), std::string::npos) << "a disabled key's group is not offered";
  EXPECT_EQ(prompted_.find('\x1b'), std::string::npos) << "rows are shown without escape sequences";
  auto io = answer("3\n");
  EXPECT_EQ(*pickGroupInteractive(creds_), "\x1b[31mred");
}

TEST_F(RelayGroup, NoEnabledKeysNoPicker) {
  service_.setTokens({ojson{{"id", 1}, {"status", 2}, {"group", "a"}}});
  auto g = pickGroupInteractive(creds_);
  ASSERT_FALSE(g.ok());
  EXPECT_EQ(g.error().message(),
            "no enabled relay API keys on your account to pick a group from — create one in the Tollvane dashboard, "
            "then 'tollvane auth login'");
  EXPECT_TRUE(prompted_.empty());
}

TEST_F(RelayGroup, CreatesTheFirstKeyAndCachesIt) {
  service_.setTokens({});
  auto key = createDefaultRelayKey(creds_);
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
  EXPECT_EQ(config::Load()->RelayKey, *key);
}

TEST_F(RelayGroup, RetriesOnceWithoutGroupButNotAfter401) {
  int calls = 0;
  service_.setTokens({});
  service_.route("POST", "/api/token/", [&](const testsupport::RecordedRequest&) {
    if (++calls == 1) return FakeReply::EnvelopeError("group auto is not available");
    service_.setTokens({ojson{{"id", 9}, {"key", "sk-second"}, {"status", 1}, {"group", ""}}});
    return FakeReply::Envelope(nullptr);
  });
  auto key = createDefaultRelayKey(creds_);
  ASSERT_TRUE(key.ok()) << key.error().message();
  EXPECT_EQ(*key, "sk-second");
  auto posts = service_.requests("POST", "/api/token/");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_FALSE(posts[1].json().contains("group")) << posts[1].body;
  EXPECT_EQ(posts[1].json()["cross_group_retry"], false);

  service_.clearRequests();
  service_.route("POST", "/api/token/", FakeReply::JSON({{"message", "expired"}}, 401));
  auto expired = createDefaultRelayKey(creds_);
  ASSERT_FALSE(expired.ok());
  EXPECT_EQ(expired.error().message(), "your session expired — run 'tollvane auth login' again");
  EXPECT_EQ(service_.count("POST", "/api/token/"), 1u);

  service_.route("POST", "/api/token/", FakeReply::EnvelopeError("quota"));
  auto failed = createDefaultRelayKey(creds_);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "create relay API key: quota");
}

TEST_F(RelayGroup, CreatedButNotListedIsItsOwnFailure) {
  // Not "no key on the account", which a launch would explain as "create one
  // in the dashboard".
  service_.setTokens({});
  service_.route("POST", "/api/token/", FakeReply::Envelope(nullptr));
  auto unlisted = createDefaultRelayKey(creds_);
  ASSERT_FALSE(unlisted.ok());
  EXPECT_EQ(unlisted.error().message().rfind("created a relay API key, but could not fetch it: ", 0), 0u)
      << unlisted.error().message();
  EXPECT_FALSE(base::is(unlisted.error(), api::ErrNoEnabledRelayKey));
}

TEST_F(RelayGroup, NoQuestionWithoutConsole) {
  auto io = answer("y\n");
  auto key = createDefaultRelayKeyInteractive(creds_);
  ASSERT_FALSE(key.ok());
  EXPECT_TRUE(base::is(key.error(), api::ErrNoEnabledRelayKey));
  EXPECT_EQ(service_.count("POST", "/api/token/"), 0u);
}

TEST(RelayKeyName, TwentyFourHourLocalTime) {
  testsupport::ScopedEnv tz("TZ", "UTC");
  ::tzset();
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
