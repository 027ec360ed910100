// The desktop app's account records: avatar, overview and referral.
#include <ctime>
#include <sstream>

#include <gtest/gtest.h>

#include "base/crypto.h"
#include "cli/cmd/auth/avatar.h"
#include "cli/cmd/auth/machine_error.h"
#include "cli/cmd/auth/overview.h"
#include "cli/cmd/auth/referral.h"
#include "cli/wiring/entry.h"
#include "sdk/config/config.h"
#include "temp_env.h"
#include "tests/support/fake_service.h"

namespace tollvane::cmd {
namespace {

using testsupport::FakeReply;
using testsupport::FakeService;

using testing_env::Outcome;

// Fixture for the `auth` record commands. Credentials are saved in a temporary configuration and
// point at the fake service, and `run` passes the words through runEntry, so exit status, stdout
// and stderr can all be checked.
class AccountRecordsTest : public testing_env::TempConfigEnv {
 protected:
  FakeService svc;
  Outcome run(const app::Words& args) { return runEntry(args); }
  // A client ID makes this an OAuth session and adds a refresh token; without one only the access
  // token is stored. Each call replaces the previous credentials, which lets a test loop over
  // several avatar URLs.
  void signIn(const std::string& avatar = "", const std::string& clientID = "") {
    config::Credentials c;
    c.APIBase = svc.url();
    c.AccessToken = "acc";
    c.UserID = 7;
    c.AvatarURL = avatar;
    c.OAuthClientID = clientID;
    c.RefreshToken = clientID.empty() ? "" : "r";
    ASSERT_FALSE(store().Save(c));
  }
};

// Being signed out is an ordinary answer for avatar and referral, which print a record and exit
// with 0, but an error for overview. The commands also differ in how they read the flag: avatar
// accepts "--format json" as two words and ignores what follows, while overview accepts only the
// joined form. The value is case-sensitive.
TEST_F(AccountRecordsTest, SignedOutAndRefusedWords) {
  struct Case {
    app::Words args;
    int status;
    std::string out, err;
  };
  const std::vector<Case> cases = {
      {{"auth", "avatar", "--format", "json", "more"}, 0, "{\"version\":1}\n", ""},
      {{"auth", "referral", "-format=json"}, 0, "{\"version\":1,\"signed_in\":false}\n", ""},
      {{"auth", "overview", "--format=json"}, 1, "", "Error: TOLLVANE_STATUS_ERROR:invalid_credentials\n"},
      {{"auth", "overview", "--format", "json"}, 1, "", "Error: TOLLVANE_STATUS_ERROR:invalid_request\n"},
      {{"auth", "avatar", "--format=JSON"}, 1, "", "Error: TOLLVANE_STATUS_ERROR:invalid_request\n"},
      {{"auth", "referral"}, 1, "", "Error: TOLLVANE_STATUS_ERROR:invalid_request\n"},
  };
  for (const auto& c : cases) {
    Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[1];
    EXPECT_EQ(r.out, c.out) << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
  }
  // Here the user is signed in, but through an OAuth client, and overview refuses that with its
  // own code instead of invalid_credentials.
  signIn("", "tollvane-cli");
  EXPECT_EQ(run({"auth", "overview", "--format=json"}).err, "Error: TOLLVANE_STATUS_ERROR:unsupported_session\n");
}

TEST_F(AccountRecordsTest, AvatarTypesSizesAndAddresses) {
  // Exactly at the limit of 393216 bytes, which must still be accepted; /big.png adds one byte and
  // must not be.
  const std::string exact(kMaxAvatarBytes, 'p');
  // The content type has a leading space, capitals and a parameter, and the record must still say
  // plain "image/png".
  svc.route("GET", "/a.png",
            FakeReply{.status = 200, .headers = {{"Content-Type", " image/PNG; charset=x"}}, .body = exact});
  svc.route("GET", "/big.png",
            FakeReply{.status = 200, .headers = {{"Content-Type", "image/png"}}, .body = exact + "p"});
  svc.route("GET", "/a.gif", FakeReply{.status = 200, .headers = {{"Content-Type", "image/gif"}}, .body = "GIF"});
  // The target is the valid image above, so following this redirect would produce an avatar and
  // make the case fail.
  svc.route("GET", "/moved", FakeReply{.status = 302, .headers = {{"Location", svc.url() + "/a.png"}}});
  signIn(svc.url() + "/a.png");
  Outcome ok = run({"auth", "avatar", "--format=json"});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.out, "{\"version\":1,\"mime\":\"image/png\",\"data\":\"" + base::base64Encode(exact) + "\"}\n");
  // The command fetches through its context's client factory.
  testing_env::FakeContext direct{home_};
  // Uses the same home directory, so it reads the credentials saved by signIn, and its output must
  // match the full command byte for byte.
  ASSERT_FALSE(AvatarMachine(direct.ctx, {"--format=json"})) << direct.err.str();
  EXPECT_EQ(direct.out.str(), ok.out);
  EXPECT_EQ(direct.clients.plainClients.size(), 1u);

  struct Case {
    std::string url;
    std::string out, err;
  };
  // Two outcomes are kept apart. An acceptable address whose fetch fails gives an error, while an
  // address that may not be fetched at all counts as having no avatar and gives the bare record.
  // Plain http is allowed for loopback only, and a user name in the URL rules the address out.
  const std::vector<Case> cases = {
      {svc.url() + "/big.png", "", "Error: TOLLVANE_STATUS_ERROR:unavailable:other\n"},
      {svc.url() + "/a.gif", "", "Error: TOLLVANE_STATUS_ERROR:unavailable:other\n"},
      {svc.url() + "/missing", "", "Error: TOLLVANE_STATUS_ERROR:unavailable:other\n"},
      // A redirect that leaves https is not followed.
      {svc.url() + "/moved", "", "Error: TOLLVANE_STATUS_ERROR:unavailable:other\n"},
      {"ftp://127.0.0.1/a.png", "{\"version\":1}\n", ""},
      {"http://user@127.0.0.1/a.png", "{\"version\":1}\n", ""},
      {"http://example.com/a.png", "{\"version\":1}\n", ""},
      {"   ", "{\"version\":1}\n", ""},
  };
  for (const auto& c : cases) {
    signIn(c.url);
    Outcome r = run({"auth", "avatar", "--format=json"});
    EXPECT_EQ(r.out, c.out) << c.url;
    EXPECT_EQ(r.err, c.err) << c.url;
  }
  // The command reports both failures as "unavailable:other", so fetchAvatar is called directly to
  // see the actual reasons.
  testing_env::FakeContext f{home_};
  EXPECT_EQ(fetchAvatar(f.ctx.clients, svc.url() + "/big.png").error().message(),
            "read avatar: larger than 393216 bytes");
  EXPECT_EQ(fetchAvatar(f.ctx.clients, svc.url() + "/a.gif").error().message(),
            "fetch avatar: unsupported content type \"image/gif\"");
  // Each fetch asks the context for its client: 10 s, redirects checked one by one.
  ASSERT_EQ(f.clients.plainClients.size(), 2u);
  for (const auto& o : f.clients.plainClients) {
    EXPECT_EQ(o.timeout, std::chrono::seconds(10));
    EXPECT_FALSE(o.followRedirects);
  }
}

TEST(AccountRecords, LoopbackHostsAndInviteLinks) {
  struct Case {
    std::string base, want, err;
  };
  // Both official API hosts lead to the same app site, while a loopback base keeps its own host
  // and port. In the third row the path /x becomes /signin, the old aff value is replaced, z=1 is
  // kept and the fragment is dropped. The space in "AB C" is encoded as "+". An empty `err` marks
  // the rows that should succeed.
  for (const Case& c : std::vector<Case>{
           {"https://api.tollvane.ai/", "https://app.tollvane.ai/signin?aff=AB+C", ""},
           {"https://api.cn.tollvane.ai", "https://app.tollvane.ai/signin?aff=AB+C", ""},
           {"http://localhost:8080/x?z=1&aff=old#f", "http://localhost:8080/signin?aff=AB+C&z=1", ""},
           {"http://127.0.0.1:9", "http://127.0.0.1:9/signin?aff=AB+C", ""},
           {"http://example.com", "", "TOLLVANE_STATUS_ERROR:unavailable:other"},
           {"not a url", "", "TOLLVANE_STATUS_ERROR:unavailable:other"},
       }) {
    auto r = buildInviteURL(c.base, "AB C");
    if (c.err.empty()) {
      ASSERT_TRUE(r.ok()) << c.base << ": " << r.error().message();
      EXPECT_EQ(*r, c.want);
    } else {
      EXPECT_EQ(r.error().message(), c.err) << c.base;
    }
  }
}

TEST_F(AccountRecordsTest, ReferralRecord) {
  svc.route("GET", "/api/user/aff", FakeReply::Envelope("AFF42"));
  // The numbers are edge cases: a quota_per_unit of 0 must not be used as a divisor, so aff_quota
  // 3 comes out as 3 USD. The inviter reward is fractional, and the invitee reward is negative.
  svc.route("GET", "/api/status",
            FakeReply::Envelope({{"quota_per_unit", 0}, {"quota_for_inviter", 2.5}, {"quota_for_invitee", -1}}));
  svc.route("GET", "/api/user/self", FakeReply::Envelope({{"id", 7}, {"aff_count", 0}, {"aff_quota", 3}}));
  signIn();
  Outcome r = run({"auth", "referral", "--format=json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = base::ojson::parse(r.out);
  EXPECT_EQ(j["invite_url"], svc.url() + "/signin?aff=AFF42");
  EXPECT_EQ(j["qr_mime"], "image/png");
  // A PNG file starts with one non-text byte followed by the letters "PNG", so the comparison
  // skips the first byte.
  EXPECT_EQ(base::base64Decode(j["qr_data"].get<std::string>())->substr(1, 3), "PNG");
  EXPECT_EQ(j["inviter_reward_usd"], 2.5);
  EXPECT_EQ(j["pending_reward_usd"], 3);
  EXPECT_FALSE(j.contains("invitee_reward_usd")) << "a negative reward is left out";
  EXPECT_FALSE(j.contains("invite_count")) << "zero invitations are left out";
  // Checks the order of the keys as well as their presence. This works because ojson keeps the
  // order in which keys were inserted.
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "signed_in", "code", "invite_url", "qr_mime", "qr_data",
                                            "pending_reward_usd", "inviter_reward_usd"}));

  // Replaces only the first route; the other two would still succeed. One rejected call is enough
  // to fail the whole record, and the 401 is reported as invalid credentials.
  svc.route("GET", "/api/user/aff", FakeReply::JSON({{"message", "expired"}}, 401));
  EXPECT_EQ(run({"auth", "referral", "--format=json"}).err, "Error: TOLLVANE_STATUS_ERROR:invalid_credentials\n");
}

// Formats the day in the local time zone, because the trend is grouped by local days and a UTC
// date could differ around midnight. The result is 10 characters, which fits the buffer with its
// terminator.
std::string localDate(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// Calls the overview with canned client functions and one fixed `now`, so no server is needed and
// the days are computed from the same moment that the test data uses.
TEST(Overview, TrendTopModelsAndRecent) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::vector<api::QuotaDay> usage;
  // Each row should count as 13 tokens: 10 used, 1 cache and 2 cache write. PromptTokens is set to
  // 1000 so that including it by mistake would be obvious in the totals.
  auto day = [&](std::int64_t at, std::string model, std::int64_t quota) {
    api::QuotaDay d;
    d.CreatedAt = at;
    d.ModelName = std::move(model);
    d.Quota = quota;
    d.Count = 1;
    d.TokenUsed = 10;
    d.CacheTokens = 1;
    d.CacheWriteTokens = 2;
    d.PromptTokens = 1000;
    usage.push_back(d);
  };
  // Six models tie at 100 and are added in non-alphabetical order, which tests both the tie-break
  // by name and the cut to five entries.
  for (const char* m : {"m-e", "m-d", "m-c", "m-b", "m-a", "m-z"}) day(t, m, 100);
  // Lifts m-e to 200, so it must come first although its name sorts after m-a to m-d.
  day(t, "m-e", 100);
  day(t - 40 * 24 * 3600, "old", 999999);    // before the first day: ignored
  day(t + 3 * 24 * 3600, "future", 999999);  // after today: ignored
  day(t - 2 * 24 * 3600, " \x1b[1m ", 50);   // blank name: "unknown"
  overviewClient c;
  std::int64_t gotStart = 0, gotEnd = 0;
  api::LogFilter gotFilter;
  c.GetStatus = [](const base::Context&) -> base::Result<api::StatusData> { return api::StatusData{}; };
  c.GetSelf = [](const base::Context&) -> base::Result<api::SelfData> {
    api::SelfData s;
    s.Quota = 42;
    return s;
  };
  // Records the requested range but returns all rows regardless of it, so the overview must itself
  // drop the rows outside its days. `usage` is captured by reference, and clearing it later
  // changes what this function returns.
  c.UserQuotaDates = [&](const base::Context&, std::int64_t s,
                         std::int64_t e) -> base::Result<std::vector<api::QuotaDay>> {
    gotStart = s;
    gotEnd = e;
    return usage;
  };
  // Returns ten entries although the filter asks for eight, so the overview must cut the list
  // itself. Entry 0 has no model name, to check the fallback to "unknown".
  c.ListUserLogs = [&](const base::Context&, const api::LogFilter& f) -> base::Result<api::LogPage> {
    gotFilter = f;
    api::LogPage p;
    for (int i = 0; i < 10; ++i) {
      api::LogEntry e;
      e.CreatedAt = i;
      e.ModelName = i == 0 ? "" : "gpt";
      e.Quota = 4;
      e.UseTime = 2;
      p.Items.push_back(e);
    }
    return p;
  };
  std::ostringstream out;
  ASSERT_FALSE(runOverviewMachine(base::Context::Background(), c, now, out));
  const auto j = base::ojson::parse(out.str());
  EXPECT_EQ(gotEnd, t);
  // Only a lower bound is checked here, while the end must equal `now` exactly.
  EXPECT_GE(gotStart, t - 30 * 24 * 3600);
  EXPECT_EQ(gotFilter.Type, 2);
  EXPECT_EQ(gotFilter.PageSize, 8);
  EXPECT_EQ(j["balance_usd"], 42) << "a quota per unit of 0 counts as 1";
  ASSERT_EQ(j["trend"].size(), 30u);
  // Index 29 is today, so the trend runs from oldest to newest.
  EXPECT_EQ(j["trend"][29]["date"], localDate(t));
  // Dates written as YYYY-MM-DD sort correctly as text. The strict comparison also rules out a day
  // that appears twice.
  for (int i = 1; i < 30; ++i)
    EXPECT_LT(j["trend"][i - 1]["date"].get<std::string>(), j["trend"][i]["date"].get<std::string>());
  // Seven rows fall on today: the six models plus the second one for m-e, at 100 each.
  EXPECT_EQ(j["trend"][29]["spend_usd"], 700);
  EXPECT_EQ(j["trend"][29]["tokens"], 7 * 13);
  // 700 from today plus 50 from the row two days ago. That row has a blank model name but still
  // counts, while the two rows outside the window add nothing, which leaves 8 requests.
  EXPECT_EQ(j["totals"]["spend_usd"], 750);
  EXPECT_EQ(j["totals"]["requests"], 8);
  std::vector<std::string> top;
  for (const auto& m : j["top_models"]) top.push_back(m["name"]);
  // After m-e with 200, the models at 100 follow by name. m-z has the same spend but is sixth and
  // falls off the list.
  EXPECT_EQ(top, (std::vector<std::string>{"m-e", "m-a", "m-b", "m-c", "m-d"}));
  ASSERT_EQ(j["recent"].size(), 8u);
  EXPECT_EQ(j["recent"][0]["model"], "unknown");
  // UseTime is given in seconds, so 2 becomes 2000 milliseconds.
  EXPECT_EQ(j["recent"][1]["latency_ms"], 2000);
  EXPECT_EQ(j.begin().key(), "version");

  // No usage: 30 zero rows, empty lists.
  usage.clear();
  c.ListUserLogs = [](const base::Context&, const api::LogFilter&) -> base::Result<api::LogPage> {
    return api::LogPage{};
  };
  // Empties the stream first; otherwise the second record would be appended to the first and the
  // parse would fail.
  out.str("");
  ASSERT_FALSE(runOverviewMachine(base::Context::Background(), c, now, out));
  const auto e = base::ojson::parse(out.str());
  EXPECT_EQ(e["totals"], base::ojson::parse(R"({"spend_usd":0,"requests":0,"tokens":0})"));
  // Empty lists must be written as [] and not as null or left out, so a reader can always loop
  // over them.
  EXPECT_TRUE(e["top_models"].is_array() && e["top_models"].empty());
  EXPECT_TRUE(e["recent"].is_array() && e["recent"].empty());
}

}  // namespace
}  // namespace tollvane::cmd
