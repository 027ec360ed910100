// `tollvane checkin` (claim, status, makeup) and `tollvane account
// subscription` (plans, self, preference).
#include "account_fixture.h"
#include "base/flags.h"
#include "cli/cmd/account/subscription.h"
#include "cli/cmd/checkin/checkin.h"

namespace tollvane::cmd {
namespace {

using base::ojson;
using testing_env::FakeReply;

// Drives the checkin and subscription commands against a fake service and compares the printed
// text, the returned errors and the requests sent. Both fixtures run a command the same way:
// fresh() first, then the command's Run with the remaining words. Replies are set by route and
// stay until replaced, so the steps inside a test depend on their order. The last test checks the
// plan length text alone, without a service.
class CheckinTest : public testing_env::AccountCommandTest {
 protected:
  base::Error run(const app::Words& words) {
    // Several runs share one test and each output is compared whole, so this has to come before
    // every run.
    fresh();
    return checkin::Run(f->ctx, words);
  }
};

TEST_F(CheckinTest, ClaimStatusAndMakeup) {
  svc.route("POST", "/api/user/checkin",
            FakeReply::Envelope({{"quota_awarded", 1200}, {"checkin_date", "2026-08-02"}}));
  svc.route("POST", "/api/user/checkin/makeup",
            FakeReply::Envelope({{"checkin_date", "2026-08-01"}, {"is_makeup", true}}));
  // The first record is a make-up day without quota_awarded and prints "made up, no reward"; the
  // second prints its 300 quota. The lifetime figures come from the totals in stats, 7 and 5000,
  // not from the two records.
  const ojson status = {{"enabled", true},
                        {"min_quota", 100},
                        {"max_quota", 900},
                        {"stats",
                         {{"total_quota", 5000},
                          {"total_checkins", 7},
                          {"checkin_count", 2},
                          {"checked_in_today", false},
                          {"records",
                           {{{"checkin_date", "2026-08-01"}, {"is_makeup", true}},
                            {{"checkin_date", "2026-08-02"}, {"quota_awarded", 300}}}}}},
                        {"makeup", {{"enabled", true}, {"eligible_dates", {"2026-07-30", "2026-07-31"}}}}};
  svc.route("GET", "/api/user/checkin", FakeReply::Envelope(status));
  struct Case {
    app::Words words;
    std::string request, body, out;
  };
  // No word at all means claim, and claim ignores a further word. The month goes into the query
  // string. For makeup, the bare date and --date= have to send the same body.
  const std::vector<Case> cases = {
      {{}, "POST /api/user/checkin", "", "Check-in successful: +1200 quota awarded (date 2026-08-02).\n"},
      {{"claim", "extra"},
       "POST /api/user/checkin",
       "",
       "Check-in successful: +1200 quota awarded (date 2026-08-02).\n"},
      {{"status", "--month", "2026-07"},
       "GET /api/user/checkin?month=2026-07",
       "",
       "Reward range: 100 – 900 quota per day\n"
       "Lifetime: 7 check-in(s) for 5000 quota total.\n"
       "Today: not yet claimed — run 'tollvane checkin' to grab it.\n"
       "Make-up available for: 2026-07-30, 2026-07-31\n"
       "\n2 day(s) this month:\n"
       "  2026-08-01  (made up, no reward)\n"
       "  2026-08-02  +300 quota\n"},
      {{"makeup", "2026-08-01"},
       "POST /api/user/checkin/makeup",
       R"({"date":"2026-08-01"})",
       "Made up 2026-08-01 — streak kept, no reward granted.\n"},
      {{"makeup", "--date=2026-08-01"},
       "POST /api/user/checkin/makeup",
       R"({"date":"2026-08-01"})",
       "Made up 2026-08-01 — streak kept, no reward granted.\n"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(run(c.words));
    EXPECT_EQ(f->out.str(), c.out);
    EXPECT_EQ(lastBody(), c.body);
    // The list must hold only this run's request, so a command that sent a second one would fail
    // here.
    EXPECT_EQ(sent(), (std::vector<std::string>{c.request}));
  }
  // Absent numbers count as zero and absent records as none. The makeup part has a date but no
  // "enabled", so the make-up line is left out.
  svc.route("GET", "/api/user/checkin",
            FakeReply::Envelope(
                {{"enabled", true}, {"stats", {{"checked_in_today", true}}}, {"makeup", {{"eligible_dates", {"x"}}}}}));
  ASSERT_FALSE(run({"status"}));
  EXPECT_EQ(f->out.str(),
            "Reward range: 0 – 0 quota per day\nLifetime: 0 check-in(s) for 0 quota total.\n"
            "Today: already claimed.\nNo check-ins in this month yet.\n");
  // When the feature is off, that one line is the whole report; the min_quota of 5 is not shown.
  svc.route("GET", "/api/user/checkin", FakeReply::Envelope({{"enabled", false}, {"min_quota", 5}}));
  ASSERT_FALSE(run({"status"}));
  EXPECT_EQ(f->out.str(), "Check-in feature is disabled on this instance.\n");
}

TEST_F(CheckinTest, WordsAndRefusals) {
  // Help after claim prints the command's own text and returns no error, whereas status --help
  // returns ErrHelp and writes its flag usage to the error stream.
  EXPECT_FALSE(run({"claim", "--help"}));
  EXPECT_EQ(f->out.str().rfind("tollvane checkin — ", 0), 0u);
  EXPECT_TRUE(base::is(run({"status", "--help"}), base::ErrHelp));
  EXPECT_EQ(f->err.str().rfind("Usage of checkin status:\n", 0), 0u);
  // With --date given, the bare word is the surplus one and is listed alone. Without it, two bare
  // words are both listed.
  EXPECT_EQ(run({"makeup", "--date", "2026-08-01", "2026-08-02"}).message(),
            "unexpected positional arguments: [2026-08-02]");
  EXPECT_EQ(run({"makeup", "a", "b"}).message(), "unexpected positional arguments: [a b]");
  EXPECT_EQ(run({"makeup"}).message(), "a date is required, e.g. tollvane checkin makeup 2026-08-01");
  // Checks the run just above: a missing date prints the help text as well as returning the error.
  EXPECT_EQ(f->out.str().rfind("tollvane checkin — ", 0), 0u);
  EXPECT_EQ(run({"nope"}).message(), "unknown 'checkin' subcommand \"nope\"");
  // None of the runs so far may have reached the service; this has to stay before the claim below,
  // which does.
  EXPECT_TRUE(sent().empty());
  svc.route("POST", "/api/user/checkin", FakeReply::EnvelopeError("already checked in today"));
  // The service's message is returned as it is, with nothing put in front.
  EXPECT_EQ(run({}).message(), "already checked in today");
}

// The same pattern as CheckinTest, for the subscription commands.
class SubscriptionTest : public testing_env::AccountCommandTest {
 protected:
  base::Error run(const app::Words& words) {
    fresh();
    return subscription::Run(f->ctx, words);
  }
  // Sets the reply for one stored preference. The active list is empty while the full list has two
  // ended entries, so self and self --all must print different things.
  void self(const std::string& pref) {
    svc.route(
        "GET", "/api/subscription/self",
        FakeReply::Envelope(
            {{"billing_preference", pref},
             {"subscriptions", ojson::array()},
             {"all_subscriptions",
              {{{"subscription",
                 {{"id", 4},
                  {"plan_id", 2},
                  {"source", "order"},
                  {"status", "expired"},
                  {"start_time", 1769817900},
                  {"end_time", 0}}}},
               {{"subscription", {{"id", 5}, {"plan_id", 3}, {"status", "cancelled"}, {"end_time", 1769817900}}}}}}}));
  }
};

TEST_F(SubscriptionTest, PlansSelfAndPreference) {
  svc.route("GET", "/api/subscription/plans",
            FakeReply::Envelope({{{"plan",
                                   {{"id", 1},
                                    {"title", "Pro"},
                                    {"price_amount", 9.9},
                                    {"currency", "USD"},
                                    {"duration_unit", "month"},
                                    {"duration_value", 12},
                                    {"subtitle", "best"}}}},
                                 {{"plan",
                                   {{"id", 2},
                                    {"title", "Day\x1b[1m"},
                                    {"price_amount", 4.5},
                                    {"currency", "USD"},
                                    {"duration_unit", "custom"},
                                    {"custom_seconds", 86400},
                                    {"upgrade_group", "vip"}}}}}));
  ASSERT_FALSE(run({"plans"}));
  // The plans are printed in the reverse of the order served. The custom plan shows its 86400
  // seconds, the colour code is dropped from the title "Day", and a subtitle gets a line of its
  // own.
  EXPECT_EQ(f->out.str(),
            "2 plan(s):\n"
            "  [#2] Day — 4.50 USD / 86400s  upgrades to group=vip\n"
            "  [#1] Pro — 9.90 USD / 12 months\n"
            "        best\n");
  self("wallet_first");
  ASSERT_FALSE(run({"self"}));
  EXPECT_EQ(f->out.str(), "Billing preference: wallet_first\n\nNo active subscriptions.\n");
  ASSERT_FALSE(run({"self", "--all"}));
  // An end time of 0 prints as "never", an absent start time as "?", and an absent source as
  // nothing. 1769817900 is five minutes past midnight UTC on 31 January 2026, so a time zone west
  // of UTC would show the day before.
  EXPECT_EQ(f->out.str(),
            "Billing preference: wallet_first\n\n2 subscription(s):\n"
            "  [#4] plan=2  source=order  status=expired  2026-01-31 → never\n"
            "  [#5] plan=3  source=  status=cancelled  ? → 2026-01-31\n");
  ASSERT_FALSE(run({"preference"}));
  EXPECT_EQ(f->out.str(),
            "Current billing preference: wallet_first\n"
            "Use --set <value> to change. Backend normalises unknown values to the default.\n");
  sent();

  // The update's answer carries no data, so the preference that was really stored has to be read
  // back from the self route, which still says wallet_first.
  svc.route("PUT", "/api/subscription/self/preference", FakeReply::Envelope(nullptr));
  ASSERT_FALSE(run({"preference", "--set", "wallet_first"}));
  EXPECT_EQ(f->out.str(), "Billing preference updated to \"wallet_first\".\n");
  auto put = svc.requests("PUT", "/api/subscription/self/preference");
  ASSERT_EQ(put.size(), 1u);
  EXPECT_EQ(put[0].body, R"({"billing_preference":"wallet_first"})");
  // The value is trimmed first, so the note quotes "weird" without spaces. It appears because the
  // value read back differs from the one asked for.
  ASSERT_FALSE(run({"preference", "--set", " weird "}));
  EXPECT_EQ(f->out.str(),
            "Billing preference updated to \"wallet_first\".\n"
            "Note: the backend normalised \"weird\" to \"wallet_first\".\n");
  // The update has already gone through when the read-back fails, so the command still reports
  // success with the value asked for and prints no note.
  svc.route("GET", "/api/subscription/self", FakeReply::Text("down", 500));
  ASSERT_FALSE(run({"preference", "--set", "wallet_only"}));
  EXPECT_EQ(f->out.str(), "Billing preference updated to \"wallet_only\".\n");
  EXPECT_EQ(run({"self", "x"}).message(), "unexpected positional arguments: [x]");
  EXPECT_EQ(run({}).message(), "missing subcommand (try 'tollvane account subscription help')");
  EXPECT_EQ(run({"x"}).message(), "unknown 'subscription' subcommand \"x\"");
}

TEST(SubscriptionDuration, Table) {
  // An empty plan counts as one month. A length of 1 in days gives the bare unit "day", 12 months
  // gives number and plural, and a custom unit uses CustomSeconds instead of DurationValue.
  const std::vector<std::pair<api::SubscriptionPlan, std::string>> cases = {
      {{}, "1 month"},
      {{.DurationUnit = "custom", .CustomSeconds = 86400}, "86400s"},
      {{.DurationUnit = "day", .DurationValue = 1}, "day"},
      {{.DurationUnit = "month", .DurationValue = 12}, "12 months"},
  };
  for (const auto& [p, want] : cases) EXPECT_EQ(subscription::planLength(p), want);
}

}  // namespace
}  // namespace tollvane::cmd
