// `tollvane market demand | dispute | report` against the fake service: the
// exact requests and output lines, the checks made before any request, the
// confirmation rule, and reports filed signed out or in.
#include <gtest/gtest.h>

#include "account_fixture.h"
#include "cli/cmd/market/market.h"

namespace tollvane::testing_env {
namespace {

using base::ojson;

// Each test runs a command through one of the helpers below and compares the captured text and the
// recorded requests with exact strings. Tests rely on two habits of the request record: it keeps
// growing over several runs, and reading it through sent() empties it, so a later sent() lists
// just what was sent since.
class MarketCommandTest : public AccountCommandTest {
 protected:
  void SetUp() override {
    AccountCommandTest::SetUp();
    // Prices are stored in quota and shown in dollars by dividing by this figure, so a ceiling of
    // 1000 quota prints as $2.00. A test that wants the conversion to fail registers the same path
    // again with another reply.
    svc.route("GET", "/api/status", FakeReply::Envelope({{"quota_per_unit", 500}}));
  }
  // Holds copies of the texts, so an earlier result can still be compared after a later run has
  // set up its own context.
  struct Outcome {
    std::string out, err;
    base::Error error;
  };
  // By default the run has no input and no terminal, which is why a remove without -y is refused
  // in these tests. A test that must queue prompt answers can't use this helper, because the
  // context is made and used up inside it.
  Outcome demand(const app::Words& w, const std::string& input = "", bool console = false) {
    auto& c = fresh(input, console);
    base::Error e = cmd::market::RunDemand(c.ctx, w);
    return {c.out.str(), c.err.str(), e};
  }
  Outcome dispute(const app::Words& w) {
    auto& c = fresh();
    base::Error e = cmd::market::RunDispute(c.ctx, w);
    return {c.out.str(), c.err.str(), e};
  }
  // The redirect has to be in place before the command runs. It changes where the request really
  // goes but not which address the command asks for, so a test can check that address while the
  // fake service does the answering.
  Outcome report(const app::Words& w, const std::string& redirect = "") {
    auto& c = fresh();
    c.clients.redirectBase = redirect;
    base::Error e = cmd::market::RunReport(c.ctx, w);
    return {c.out.str(), c.err.str(), e};
  }
};

// The line break in the title is there on purpose: both list and show must print it as a space to
// keep one row per demand. The optional fields are left out, so a test adds those it needs to a
// copy.
const ojson kDemand = {{"id", 12},
                       {"user_id", 7},
                       {"created_at", 1765700000},
                       {"title", "GPU\nhours"},
                       {"model_name", "deepseek-v3"},
                       {"max_price_per_m_token_usd_quota", 1000},
                       {"monthly_token_estimate", 5000000},
                       {"state", "open"}};

TEST_F(MarketCommandTest, DemandListsAndShowsWithPrices) {
  // The total is larger than the number of items sent, so the heading has to take its two numbers
  // from different places: 1 row from the array and 40 from the total.
  svc.route("GET", "/api/demand", FakeReply::Envelope({{"items", ojson::array({kDemand})}, {"total", 40}}));
  svc.route("GET", "/api/demand/self", FakeReply::Envelope({{"items", ojson::array()}, {"total", 0}}));
  Outcome list = demand({"list", "--state", "open", "--page", "2"});
  EXPECT_FALSE(list.error) << list.error.message();
  // The ceiling is 1000 / 500 = $2.00, and the posting time 1765700000 is 2025-12-14 08:13:20 UTC,
  // of which the list keeps the date.
  EXPECT_EQ(list.out,
            "1 row(s) of 40 total:\n"
            "  [#12] GPU hours — model=deepseek-v3  ceiling=$2.00/1M tok  est=5000000/mo  state=open  posted "
            "2025-12-14\n");
  // The comparison also fixes the order: the rows are fetched first and the price unit after them.
  // Page 2 becomes p=2, and the page size of 20 is sent although no option asked for it.
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/demand?p=2&page_size=20&state=open", "GET /api/status"}));

  Outcome mine = demand({"my", "--state", "open"});
  EXPECT_EQ(mine.out, "No demands.\n");
  // An empty list has no price to convert, so the status request is absent here, unlike in the run
  // above.
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/demand/self?page_size=20"})) << "my ignores --state";

  ojson full = kDemand;
  full["require_oauth"] = true;
  full["min_health_bp"] = 9000;
  full["max_latency_ms"] = 800;
  full["term_description"] = "net 30";
  full["description"] = "steady load";
  full["expires_at"] = 1765786400;
  svc.route("GET", "/api/demand/12", FakeReply::Envelope(full));
  // Replaces the working status reply for the rest of this test. Show must not fail when the price
  // unit can't be had: it falls back to the raw figure, 1000 quota, instead of $2.00.
  svc.route("GET", "/api/status", FakeReply::Text("down", 500));
  Outcome show = demand({"show", "12"});
  EXPECT_FALSE(show.error) << show.error.message();
  // Unlike the list, show prints the time of day. The expiry 1765786400 is 86400 seconds after the
  // posting time, hence the same clock time on the next day.
  EXPECT_EQ(show.out,
            "Demand #12  \"GPU hours\"  (state=open)\n"
            "  model:         deepseek-v3\n"
            "  price ceiling: 1000 quota/1M tok\n"
            "  est volume:    5000000 tokens/month\n"
            "  require OAuth: yes\n"
            "  min health:    9000 bp\n"
            "  max latency:   800 ms\n"
            "  term:          net 30\n"
            "  description:   steady load\n"
            "  expires:       2025-12-15 08:13:20\n");
  // Goes back to the demand without the optional fields, to show that a missing expiry drops its
  // line rather than printing a zero date.
  svc.route("GET", "/api/demand/12", FakeReply::Envelope(kDemand));
  EXPECT_EQ(demand({"show", "12"}).out.find("expires"), std::string::npos);
}

TEST_F(MarketCommandTest, DemandWordAndOptionErrorsSendNothing) {
  struct Case {
    app::Words words;
    std::string want;
  };
  // The id is taken from the first word after remove, so "-y 12" fails on "-y" while "31 -y" works
  // in the next test. An id of 0 is refused just like a word that is no number, and a price of 0
  // gets the same message as a missing title.
  for (const Case& c : std::vector<Case>{
           {{}, "missing subcommand"},
           {{"bogus"}, "unknown 'demand' subcommand \"bogus\""},
           {{"show"}, "expected 1 positional argument(s), got 0"},
           {{"show", "1", "2"}, "expected 1 positional argument(s), got 2"},
           {{"show", "0"}, "invalid id \"0\""},
           {{"cancel", "x"}, "invalid id \"x\""},
           {{"remove"}, "missing <id>"},
           {{"remove", "-y", "12"}, "invalid id \"-y\""},
           {{"remove", "12"}, "refusing to remove without confirmation; pass -y to remove non-interactively"},
           {{"submit", "--title", "T", "--model", "M", "--max-price", "0"},
            "--title, --model, --max-price are required (--max-price > 0)"},
           {{"submit", "--model", "M", "--max-price", "2"},
            "--title, --model, --max-price are required (--max-price > 0)"},
           {{"list", "extra"}, "unexpected positional arguments: [extra]"},
       }) {
    Outcome o = demand(c.words);
    // A run that wrongly succeeds yields an empty string, which matches no expected text, so it
    // fails here too.
    EXPECT_EQ(o.error ? o.error.message() : "", c.want) << ::testing::PrintToString(c.words);
  }
  // One check after the loop is enough, because the record is not emptied between runs: a request
  // sent by any of the cases would still be in it.
  EXPECT_TRUE(svc.requests().empty());
  EXPECT_FALSE(demand({"help"}).error);
}

TEST_F(MarketCommandTest, DemandSubmitCancelAndRemove) {
  svc.route("POST", "/api/demand", FakeReply::Envelope({{"id", 31}, {"state", "open"}}));
  Outcome posted = demand({"submit", "--title", "T", "--model", "M", "--max-price", "2.5"});
  EXPECT_EQ(posted.out, "Demand #31 posted (state=open).\n");
  // The price goes out in dollars as typed, under another name than the quota figure read back
  // from the service. The volume estimate was not given and is sent as 0 rather than left out.
  EXPECT_EQ(lastBody(), R"({"title":"T","model_name":"M","max_price_per_m_token_usd":2.5,"monthly_token_estimate":0})");
  // Drops the submit request, so that the list compared below holds just the cancel and the
  // remove.
  svc.clearRequests();

  // The reply carries no data, so the number in the printed line has to come from the command's
  // own argument.
  svc.route("POST", "/api/demand/31/cancel", FakeReply::Envelope(nullptr));
  EXPECT_EQ(demand({"cancel", "31"}).out, "Demand #31 cancelled.\n");
  svc.route("DELETE", "/api/demand/31", FakeReply::Envelope(nullptr));
  EXPECT_EQ(demand({"remove", "31", "-y"}).out, "Demand #31 removed.\n");
  EXPECT_EQ(sent(), (std::vector<std::string>{"POST /api/demand/31/cancel", "DELETE /api/demand/31"}));

  // On a terminal the question is asked; a no sends nothing.
  auto& c = fresh("", true);
  // The answer must be queued before the command runs, so this case builds its context itself and
  // calls RunDemand directly. Declining counts as success: no error comes back.
  c.prompter.answers = {false};
  EXPECT_FALSE(cmd::market::RunDemand(c.ctx, {"remove", "31"}));
  EXPECT_EQ(c.out.str(), "Canceled.\n");
  EXPECT_TRUE(svc.requests().empty());

  // The reply has no message of its own. A 401 on a demand command turns into the advice to sign
  // in again, which the report command does not do.
  svc.route("DELETE", "/api/demand/31", FakeReply::JSON({{"success", false}}, 401));
  EXPECT_EQ(demand({"remove", "31", "-y"}).error.message(), "your session expired — run 'tollvane auth login' again");
}

TEST_F(MarketCommandTest, DisputesAreOpenedListedAndShown) {
  // Just --target-kind is missing here, yet the message names the four required options together.
  EXPECT_EQ(dispute({"submit", "--type", "refund", "--target", "o-1", "--description", "d"}).error.message(),
            "--type, --target-kind, --target, --description are required");
  EXPECT_TRUE(svc.requests().empty());

  svc.route("POST", "/api/dispute", FakeReply::Envelope({{"id", 5}, {"state", "open"}}));
  Outcome opened =
      dispute({"submit", "--type", "refund", "--target-kind", "order", "--target", "o-1", "--description", "d"});
  EXPECT_EQ(opened.out, "Dispute #5 opened (state=open).\n");
  // No counterparty was given, so its id is sent as 0. The same 0 means "nobody named" when a
  // dispute is read back. The comparison is on text, so the order of the members counts as well.
  EXPECT_EQ(lastBody(),
            R"({"counterparty_user_id":0,"type":"refund","target_kind":"order","target_id":"o-1","description":"d"})");

  // Builds a dispute in which just the id and the two parties vary, so differences between the
  // printed rows come from who opened it against whom.
  auto row = [](int id, int opener, int counterparty) {
    return ojson{{"id", id},           {"opener_user_id", opener}, {"counterparty_user_id", counterparty},
                 {"type", "refund"},   {"target_kind", "order"},   {"state", "open"},
                 {"amount_quota", 50}, {"opened_at", 1765700000}};
  };
  // The signed-in user is 7. The four rows are: opened by 7, opened against 7, opened by 7 with no
  // counterparty, and one that names 7 on neither side. The last still prints "uid=3 → you", since
  // the opener is someone else and the text depends on that.
  svc.route("GET", "/api/dispute/self",
            FakeReply::Envelope(
                {{"items", ojson::array({row(1, 7, 9), row(2, 9, 7), row(3, 7, 0), row(4, 3, 4)})}, {"total", 4}}));
  Outcome mine = dispute({"my"});
  EXPECT_EQ(mine.out,
            "4 row(s) of 4 total:\n"
            "  [#1] refund/order  state=open  amount=50  you → uid=9  opened 2025-12-14\n"
            "  [#2] refund/order  state=open  amount=50  uid=9 → you  opened 2025-12-14\n"
            "  [#3] refund/order  state=open  amount=50  opened by you  opened 2025-12-14\n"
            "  [#4] refund/order  state=open  amount=50  uid=3 → you  opened 2025-12-14\n");
  // The first argument is the viewer's id, and 0 means no viewer. The wording then turns neutral
  // and never says "you"; a counterparty of 0 is left out here as well.
  EXPECT_EQ(cmd::market::partyText(0, 3, 4), "opener uid=3 vs uid=4");
  EXPECT_EQ(cmd::market::partyText(0, 3, 0), "opener uid=3");

  ojson d = row(5, 7, 9);
  d["target_id"] = "o-1";
  d["resolved_at"] = 1765786400;
  d["description"] = "never\ndelivered";
  svc.route("GET", "/api/dispute/5", FakeReply::Envelope(d));
  // Show gives both parties by id, even though the viewer is the opener. The line break in the
  // description is flattened to a space, so the text stays on one indented line.
  EXPECT_EQ(dispute({"show", "5"}).out,
            "Dispute #5  state=open  type=refund/order\n"
            "  opener:        uid=7\n"
            "  counterparty:  uid=9\n"
            "  target id:     o-1\n"
            "  amount:        50 quota\n"
            "  opened:        2025-12-14 08:13:20\n"
            "  resolved:      2025-12-15 08:13:20\n"
            "  description:\n"
            "    never delivered\n");
}

TEST_F(MarketCommandTest, ReportsWorkSignedOutAndInAndKeepServiceErrors) {
  const app::Words full = {"--email", "a@b.c", "--category", "spam", "--target-type", "channel", "--description", "x"};
  EXPECT_EQ(report({"--email", "a@b.c", "--category", "spam"}).error.message(),
            "--email, --category, --target-type, --description are required");
  EXPECT_TRUE(svc.requests().empty());
  // The options are complete here, so the stray word alone causes the error.
  app::Words extra = full;
  extra.push_back("extra");
  EXPECT_EQ(report(extra).error.message(), "unexpected positional arguments: [extra]");

  svc.route("POST", "/api/abuse-report", FakeReply::Envelope(nullptr));
  Outcome in = report(full);
  EXPECT_EQ(in.out, "Report filed. The abuse desk will follow up via the email you provided.\n");
  auto r = svc.lastRequest();
  // Signed in, the report carries the account's token and user id. The signed-out run below must
  // send neither header.
  EXPECT_EQ(r->header("Authorization"), "Bearer acc");
  EXPECT_EQ(r->header("Tollvane-User-Id"), "7");

  // Signed out the report goes to the official service; the fake stands in.
  signOut();
  // Without this the count of exactly one request below would include the signed-in report.
  svc.clearRequests();
  Outcome out = report(full, svc.url());
  // Stops the test on failure, because the checks after it read the last request, which may not
  // exist if the command failed.
  ASSERT_FALSE(out.error) << out.error.message();
  // The command itself must ask for the official address; the request reached the fake service
  // merely because of the redirect.
  EXPECT_EQ(f->clients.basesAsked, (std::vector<std::string>{"https://api.tollvane.ai"}));
  ASSERT_EQ(svc.requests().size(), 1u);
  EXPECT_FALSE(svc.lastRequest()->headers.has("Authorization"));
  EXPECT_FALSE(svc.lastRequest()->headers.has("Tollvane-User-Id"));

  // The status is the same 401 that gives a demand command its session text. A report can be filed
  // without a session, so the service's own message has to reach the user instead.
  svc.route("POST", "/api/abuse-report", FakeReply::JSON({{"success", false}, {"message", "nope"}}, 401));
  EXPECT_EQ(report(full, svc.url()).error.message(), "tollvane api 401: nope") << "no session-expired mapping here";
}

}  // namespace
}  // namespace tollvane::testing_env
