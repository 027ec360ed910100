// `auth status` for people: the account lines, the quota text, the top-up
// address and each relay health outcome.
#include <sstream>

#include <gtest/gtest.h>

#include "cli/cmd/auth/status.h"
#include "cli/internal/style/style.h"
#include "sdk/config/config.h"
#include "temp_env.h"
#include "tests/support/fake_service.h"

namespace tollvane::cmd {
namespace {

using testsupport::FakeReply;

// Calls Status directly and compares the human-readable report or the returned error message.
// SetUp routes the system status, the user record and the token list on a fake service, and signIn
// stores one of two session kinds pointing at it. Each test then replaces single replies to steer
// the outcome. An account session goes through all of those replies before its relay key is
// probed, while an OAuth session goes to the relay probe only.
class StatusTest : public testing_env::TempConfigEnv {
 protected:
  testsupport::FakeService svc;
  testing_env::FakeContext f{home_};
  // A short name for the stream inside f. Members are initialised in order of declaration, so this
  // has to stay below f.
  std::ostringstream& out = f.out;
  void SetUp() override {
    TempConfigEnv::SetUp();
    // The colour switch is not part of the fixture object, so it is set before each test to keep
    // escape codes out of the compared text.
    style::SetColorEnabled(false);
    // With 1000 units to a dollar, the quota 12345 below is 12.345 and prints as $12.35.
    svc.route("GET", "/api/status", FakeReply::Envelope({{"quota_per_unit", 1000}}));
    svc.route("GET", "/api/user/self",
              FakeReply::Envelope({{"id", 7},
                                   {"username", "ann\x1b[2J"},
                                   {"email", "ann@example.com"},
                                   {"quota", 12345},
                                   {"used_quota", 0},
                                   {"request_count", 17},
                                   {"role", 10},
                                   {"avatar_url", "https://i/new.png"}}));
    svc.setTokens({{{"id", 4}, {"status", 1}, {"name", "default"}, {"key", "sk-4"}}});
  }
  base::Error status(const std::vector<std::string>& args) { return Status(f.ctx, args); }
  // The account form stores no relay key, so Status has to find one in the token list. The OAuth
  // form uses one key as both access token and relay key and has no user id.
  void signIn(bool oauth = false) {
    config::Credentials c;
    c.APIBase = svc.url();
    c.AccessToken = oauth ? "sk-oauth" : "acc";
    if (oauth) {
      c.RelayKey = "sk-oauth";
      c.RefreshToken = "r";
      c.OAuthClientID = "tollvane-cli";
      c.RelayKeyExpiresAt = 4102444800;  // far away: no refresh
    } else {
      c.UserID = 7;
    }
    ASSERT_FALSE(store().Save(c));
  }
};

TEST_F(StatusTest, AccountSessionReport) {
  signIn();
  ASSERT_FALSE(status({}));
  // The terminal sequence in the served username must not reach the report, which shows only
  // "ann".
  EXPECT_EQ(out.str(),
            "\n  ann (ann@example.com)\n"
            "  quota:     $12.35 remaining   $0.00 used\n"
            "  requests:  17\n"
            "  topup:     " +
                svc.url() +
                "/wallet\n"
                "  relay:     ok\n\n");
  auto saved = store().Load();
  EXPECT_EQ(saved->Role, 10) << "role and avatar refreshed";
  EXPECT_EQ(saved->AvatarURL, "https://i/new.png");
  // The key found in the token list is saved, and the probe below must use that key and not the
  // access token "acc".
  EXPECT_EQ(saved->RelayKey, "sk-4");
  auto probe = svc.requests("GET", "/v1/models");
  ASSERT_EQ(probe.size(), 1u);
  EXPECT_EQ(probe[0].header("Authorization"), "Bearer sk-4");
  // The probe identifies itself by the key alone; the user id header stays empty.
  EXPECT_EQ(probe[0].header("Tollvane-User-Id"), "");
}

TEST_F(StatusTest, RelayHealthOutcomes) {
  signIn(true);
  struct Case {
    std::function<void()> setup;
    std::string line;
  };
  const std::string top =
      "\n  signed in with a relay key (OAuth2) — account quota needs a full 'tollvane auth login'; "
      "showing relay health only:\n";
  // The first case uses the fake's default model list, so it has to run before the others replace
  // that route. A 401 blames the key, while a 500 says nothing about it and is reported as
  // unknown.
  const std::vector<Case> cases = {
      {[] {}, "  relay:     ok\n"},
      {[this] {
         svc.route("GET", "/v1/models", FakeReply::JSON({{"message", "bad key"}}, 401));
       },
       "  relay:     UNAVAILABLE — relay key invalid / expired / disabled / out of quota\n"
       "             (account quota above is separate; top up " +
           svc.url() + "/wallet or run 'tollvane auth login')\n"},
      {[this] {
         svc.route("GET", "/v1/models", FakeReply::JSON({{"message", "boom"}}, 500));
       },
       "  relay:     unknown — probe failed (tollvane api 500: boom)\n"},
  };
  for (const auto& c : cases) {
    c.setup();
    // All runs write to the same stream, so it is emptied before each one.
    out.str("");
    ASSERT_FALSE(status({"--format", "human"}));
    EXPECT_EQ(out.str(), top + c.line + "\n");
  }
  // Checked after the loop, so this covers all three runs.
  EXPECT_EQ(svc.count("GET", "/api/status"), 0u);
  EXPECT_EQ(svc.count("GET", "/api/user/self"), 0u);
}

TEST_F(StatusTest, NoRelayKeyAndFailures) {
  signIn();
  // Empties the token list from SetUp, so the account has no key to probe with.
  svc.setTokens({});
  ASSERT_FALSE(status({}));
  EXPECT_NE(out.str().find("  relay:     NOT CONFIGURED — no relay API key on the account\n"
                           "             create an API key in the dashboard, then 'tollvane auth login'\n"),
            std::string::npos)
      << out.str();

  // Only a refusal that says the token is invalid ends the session; any
  // other refusal shows the service's own message.
  struct Refusal {
    FakeReply reply;
    std::string want;
  };
  const std::string expired = "your session expired — run 'tollvane auth login' again";
  for (const Refusal& r : std::vector<Refusal>{
           {FakeReply::JSON({{"message", "no"}}, 401), expired},
           {FakeReply::EnvelopeError("Invalid access token"), expired},
           {FakeReply::EnvelopeError("access_token ungültig"), expired},
           {FakeReply::EnvelopeError("token gone"), "fetch user: token gone"},
           {FakeReply::EnvelopeError("account frozen for review"), "fetch user: account frozen for review"}}) {
    svc.route("GET", "/api/user/self", r.reply);
    EXPECT_EQ(status({}).message(), r.want);
  }
  // The user route still refuses from the last case, yet the system status error is the one
  // returned.
  svc.route("GET", "/api/status", FakeReply::JSON({{"message", "down"}}, 503));
  EXPECT_EQ(status({}).message(), "fetch system status: tollvane api 503: down");
  ASSERT_FALSE(store().Delete());
  // The service is still failing here, so the missing session has to be noticed before any request
  // is made.
  EXPECT_EQ(status({}).message(), "not logged in — run 'tollvane auth login' first");
  // Extra words are refused even while signed out, so this check comes before the one for a
  // session.
  EXPECT_EQ(status({"x"}).message(), "unexpected positional arguments: [x]");
}

TEST(StatusText, QuotaAndTopUp) {
  style::SetColorEnabled(true);
  EXPECT_EQ(styledQuota(12.345, 0), style::Bold("$12.35") + " remaining   " + style::Bold("$0.00") + " used");
  // Colour is a shared setting, so it is turned off again after the styled check.
  style::SetColorEnabled(false);
  EXPECT_EQ(styledQuota(1, 2.5), "$1.00 remaining   $2.50 used");
  // A host that starts with "api." becomes "app.", keeping scheme and port as in the 8080 case.
  // The cn host also leads to the main app address, and a host without "api." is returned
  // unchanged.
  EXPECT_EQ(topupBase("https://api.tollvane.ai"), "https://app.tollvane.ai");
  EXPECT_EQ(topupBase("https://api.cn.tollvane.ai"), "https://app.tollvane.ai");
  EXPECT_EQ(topupBase("http://api.example.org:8080"), "http://app.example.org:8080");
  EXPECT_EQ(topupBase("https://relay.example.org"), "https://relay.example.org");
}

}  // namespace
}  // namespace tollvane::cmd
