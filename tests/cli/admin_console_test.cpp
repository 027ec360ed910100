// The admin menu console driven through scripted pickers and typed answers:
// the picker rows, every action's collected words (seen as the request the
// sub-command then sends), the id prompt's retry, cancelling, the
// confirmation inside an action, and errors that return to the picker.
#include <gtest/gtest.h>

#include "admin_fixture.h"

namespace tollvane::testing_env {
namespace {

using base::ojson;

class AdminConsoleTest : public AdminCommandTest {
 protected:
  void SetUp() override {
    AdminCommandTest::SetUp();
    svc.routePrefix("*", "/api/", [](const testsupport::RecordedRequest&) { return FakeReply::Envelope(nullptr); });
    svc.route("GET", "/api/status", FakeReply::Envelope({{"quota_per_unit", 500000}}));
  }
  // Runs the console with the picks and typed answers scripted.
  Outcome console(const std::vector<int>& picks, const std::vector<std::string>& lines,
                  const std::vector<bool>& answers = {}) {
    FakeContext& c = fresh("", true);
    c.prompter.picks.assign(std::vector<base::Result<int>>(picks.begin(), picks.end()));
    c.prompter.lines.assign(std::vector<base::Result<std::string>>(lines.begin(), lines.end()));
    c.prompter.answers.assign(std::vector<base::Result<bool>>(answers.begin(), answers.end()));
    return run({});
  }
  // The requests other than the rate lookup: "METHOD target" and the body.
  std::vector<std::pair<std::string, std::string>> calls() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : svc.requests())
      if (r.path != "/api/status") out.emplace_back(r.method + " " + r.target, r.body);
    svc.clearRequests();
    return out;
  }
};

TEST_F(AdminConsoleTest, PickerRowsAndLeaving) {
  Outcome o = console({}, {});
  EXPECT_FALSE(o.error);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(f->prompter.asked, (std::vector<std::string>{"admin — pick an area:"
                                                         " | marketplace  Marketplace open/close switch"
                                                         " | user         User accounts"
                                                         " | channel      Upstream channels"
                                                         " | log          Request log search"
                                                         " | abuse        Abuse reports"
                                                         " | audit        Admin audit log"
                                                         " | redemption   Redemption (voucher) codes"
                                                         " | back         ← up a level"}));

  // Into the channel area, back out of it, then the back row of the areas.
  o = console({2, 2, 7}, {});
  EXPECT_FALSE(o.error);
  ASSERT_EQ(f->prompter.asked.size(), 3u);
  EXPECT_EQ(
      f->prompter.asked[1],
      "channel — pick an action: | test  Health-check by id | tag   Bulk enable/disable by tag | back  ← up a level");
  EXPECT_EQ(f->prompter.preselected, (std::vector<int>{0, 0, 0}));
  EXPECT_TRUE(svc.requests().empty());
}

TEST_F(AdminConsoleTest, EveryActionRunsItsWords) {
  struct Case {
    std::vector<int> picks;  // area, action, then a choice where the action asks one
    std::vector<std::string> lines;
    std::string want;
    std::string body;
  };
  const std::vector<Case> cases = {
      {{0, 0}, {}, "GET /api/option/", ""},
      {{0, 2}, {}, "PUT /api/option/", R"({"key":"marketplace.enabled","value":"false"})"},
      {{1, 0}, {}, "GET /api/user/?page_size=20", ""},
      {{1, 1}, {" ann "}, "GET /api/user/search?keyword=ann", ""},
      {{1, 2}, {"3"}, "GET /api/user/3", ""},
      {{1, 3, 1}, {"5"}, "POST /api/user/manage", R"({"id":5,"action":"disable"})"},
      {{2, 0}, {"9"}, "POST /api/channel/test/9", ""},
      {{4, 0}, {}, "GET /api/admin/abuse-report?page_size=20", ""},
      {{4, 1}, {"5"}, "GET /api/admin/abuse-report/5", ""},
      {{4, 2}, {"5", "closed", "dup"}, "PUT /api/admin/abuse-report/5", R"({"status":"closed","admin_note":"dup"})"},
      {{4, 2}, {"5", "closed", ""}, "PUT /api/admin/abuse-report/5", R"({"status":"closed"})"},
      {{5}, {}, "GET /api/admin/audit-log?page_size=20", ""},
      {{6, 0}, {}, "GET /api/redemption/?page_size=20", ""},
      {{6, 1}, {"spr"}, "GET /api/redemption/search?keyword=spr&page_size=20", ""},
      {{6, 2}, {"1"}, "GET /api/redemption/1", ""},
      {{6, 3},
       {"spring", "100", "", "1800000000"},
       "POST /api/redemption/",
       R"({"name":"spring","count":1,"quota":100,"expired_time":1800000000})"},
      {{6, 3}, {"spring", "100", "3", ""}, "POST /api/redemption/", R"({"name":"spring","count":3,"quota":100})"},
      {{6, 4}, {"1", "", "50", ""}, "PUT /api/redemption/", ""},
      {{6, 5, 1}, {"9"}, "PUT /api/redemption/?status_only=1", ""},
  };
  for (const Case& c : cases) {
    Outcome o = console(c.picks, c.lines);
    EXPECT_FALSE(o.error);
    EXPECT_EQ(o.err, "") << c.want;
    auto got = calls();
    ASSERT_FALSE(got.empty()) << c.want;
    EXPECT_EQ(got.back().first, c.want);
    if (!c.body.empty()) {
      EXPECT_EQ(got.back().second, c.body) << c.want;
    }
  }
}

TEST_F(AdminConsoleTest, IdPromptAsksAgainAndCancelSendsNothing) {
  Outcome o = console({1, 2}, {"abc", "0", "3"});
  EXPECT_EQ(o.out.rfind("Please enter a positive integer id.\nPlease enter a positive integer id.\nUser #", 0), 0u)
      << o.out;
  EXPECT_EQ(calls(), (std::vector<std::pair<std::string, std::string>>{{"GET /api/user/3", ""}}));

  // Cancelling the optional note abandons the update and shows the abuse actions again.
  o = console({4, 2}, {"5", "closed"});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "");
  EXPECT_TRUE(calls().empty());
  ASSERT_EQ(f->prompter.asked.size(), 7u);
  EXPECT_EQ(f->prompter.asked[4], "Note (optional): (optional)");
  EXPECT_EQ(f->prompter.asked[5].rfind("abuse — pick an action:", 0), 0u);
}

TEST_F(AdminConsoleTest, ConfirmationAndErrorsReturnToThePicker) {
  // Deleting a user asks the question; No prints "Canceled." and the user actions come back.
  Outcome o = console({1, 4}, {"5"}, {false});
  EXPECT_EQ(o.out, "Canceled.\n");
  EXPECT_TRUE(calls().empty());
  ASSERT_EQ(f->prompter.asked.size(), 6u);
  EXPECT_EQ(f->prompter.asked[3], "Delete user #5? This is destructive and irreversible. [y/N]");
  EXPECT_EQ(f->prompter.asked[4].rfind("user — pick an action:", 0), 0u);

  // A tag switch from the console asks too; yes sends it.
  o = console({2, 1, 0}, {"prod"}, {true});
  EXPECT_EQ(o.out, "Tag \"prod\" enabled.\n");
  EXPECT_EQ(calls(),
            (std::vector<std::pair<std::string, std::string>>{{"POST /api/channel/tag/enabled", R"({"tag":"prod"})"}}));

  // A refused action prints the error line and the same picker comes back.
  svc.route("GET", "/api/user/", FakeReply::EnvelopeError("admins only\x1b[2J"));
  o = console({1, 0}, {});
  EXPECT_FALSE(o.error);
  EXPECT_EQ(o.err, "Error: admins only\n");
  ASSERT_EQ(f->prompter.asked.size(), 4u);
  EXPECT_EQ(f->prompter.asked[1], f->prompter.asked[2]);
  EXPECT_EQ(calls().size(), 1u);

  // The log area runs at once with the last hour and 50 rows.
  o = console({3}, {});
  EXPECT_EQ(calls(), (std::vector<std::pair<std::string, std::string>>{
                         {"GET /api/log/?page_size=50&start_timestamp=1765696400", ""}}));
}

}  // namespace
}  // namespace tollvane::testing_env
