// `tollvane admin redemption` against the fake service: the listing and
// detail views, minting, the update that sends back the fetched record with
// only the edited fields changed, the status switch, the deletions behind
// the confirmation rule, and the checks made before any request.
#include <gtest/gtest.h>

#include "admin_fixture.h"

namespace tollvane::testing_env {
namespace {

using base::ojson;

const ojson kSpring = {{"id", 1},           {"user_id", 4},      {"key", "ABC-123"},           {"status", 1},
                       {"name", "spring"},  {"quota", 5000000},  {"created_time", 1765700000}, {"redeemed_time", 0},
                       {"expired_time", 0}, {"used_user_id", 0}, {"creator_username", "root"}, {"used_username", ""}};
const ojson kOld = {{"id", 2},
                    {"name", "old"},
                    {"status", 3},
                    {"quota", 250000},
                    {"expired_time", 1700000000},
                    {"used_username", "bob"}};

class AdminRedemptionTest : public AdminCommandTest {};

TEST_F(AdminRedemptionTest, ListSearchAndShow) {
  svc.route("GET", "/api/redemption/", FakeReply::Envelope({{"items", ojson::array({kSpring, kOld})}, {"total", 2}}));
  Outcome list = admin({"redemption", "list"});
  EXPECT_FALSE(list.error) << list.message();
  EXPECT_EQ(list.out,
            "2 row(s) of 2 total:\n"
            "  ID  name    status    quota  expires\n"
            "  #1  spring  enabled  $10.00  never\n"
            "  #2  old     used      $0.50  2023-11-14\n");
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/redemption/?page_size=20", "GET /api/status"}));
  EXPECT_FALSE(admin({"redemption", "list", "--limit", "0"}).error);
  EXPECT_EQ(sent().front(), "GET /api/redemption/");

  svc.route("GET", "/api/redemption/search", FakeReply::Envelope({{"items", ojson::array({kSpring})}, {"total", 7}}));
  Outcome search = admin({"redemption", "search", "spr", "--page", "2"});
  EXPECT_EQ(search.out.substr(0, search.out.find('\n')), "1 match(es) of 7 total:");
  EXPECT_EQ(sent().front(), "GET /api/redemption/search?keyword=spr&p=2&page_size=20");
  svc.route("GET", "/api/redemption/search", FakeReply::Envelope({{"items", ojson::array()}, {"total", 0}}));
  EXPECT_EQ(admin({"redemption", "search", "zzz"}).out, "No redemption codes.\n");

  svc.route("GET", "/api/redemption/1", FakeReply::Envelope(kSpring));
  EXPECT_EQ(admin({"redemption", "show", "1"}).out,
            "Redemption #1\n"
            "  key:      ABC-123\n"
            "  name:     spring\n"
            "  status:   enabled\n"
            "  quota:    $10.00\n"
            "  created:  2025-12-14 08:13:20\n"
            "  expires:  never\n");
  svc.route("GET", "/api/status", FakeReply::Envelope({{"quota_per_unit", 0}}));
  svc.route("GET", "/api/redemption/2", FakeReply::Envelope(kOld));
  EXPECT_EQ(admin({"redemption", "show", "2"}).out,
            "Redemption #2\n"
            "  name:     old\n"
            "  status:   used\n"
            "  quota:    250,000\n"
            "  created:  1970-01-01 00:00:00\n"
            "  expires:  2023-11-14 22:13:20\n"
            "  used by:  bob\n");
}

TEST_F(AdminRedemptionTest, CreateSendsTheBatchAndPrintsTheCodes) {
  svc.route("POST", "/api/redemption/", FakeReply::Envelope(ojson::array({"K1", "K2\x1b[2J", "K3"})));
  Outcome o =
      admin({"redemption", "create", "--name", "spring", "--quota", "100", "--count", "0", "--expires", "never"});
  EXPECT_FALSE(o.error) << o.message();
  EXPECT_EQ(o.out, "Minted 3 code(s):\n  K1\n  K2\n  K3\n");
  EXPECT_EQ(lastBody(), R"({"name":"spring","count":1,"quota":100})");
  EXPECT_FALSE(
      admin({"redemption", "create", "--name", " x ", "--quota=5", "--count=5", "--expires", "1800000000"}).error);
  EXPECT_EQ(lastBody(), R"({"name":" x ","count":5,"quota":5,"expired_time":1800000000})");
}

TEST_F(AdminRedemptionTest, UpdateKeepsEveryFieldItDidNotEdit) {
  const ojson stored = {{"id", 1},
                        {"user_id", 4},
                        {"key", "ABC"},
                        {"status", 2},
                        {"name", "spring"},
                        {"quota", 500},
                        {"created_time", 11},
                        {"redeemed_time", 22},
                        {"expired_time", 33},
                        {"used_user_id", 5},
                        {"creator_username", "root"},
                        {"used_username", "bob"}};
  svc.route("GET", "/api/redemption/1", FakeReply::Envelope(stored));
  svc.route("PUT", "/api/redemption/", FakeReply::Envelope(nullptr));
  Outcome o = admin({"redemption", "update", "1", "--quota", "0"});
  EXPECT_FALSE(o.error) << o.message();
  EXPECT_EQ(o.out, "Redemption #1 updated.\n");
  EXPECT_EQ(
      lastBody(),
      R"({"id":1,"user_id":4,"key":"ABC","status":2,"name":"spring","quota":0,"created_time":11,)"
      R"("redeemed_time":22,"expired_time":33,"used_user_id":5,"creator_username":"root","used_username":"bob"})");
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/redemption/1", "PUT /api/redemption/"}));

  EXPECT_FALSE(admin({"redemption", "update", "1", "--name", "summer", "--expires", "never", "--quota", "-7"}).error);
  EXPECT_EQ(lastBody(),
            R"({"id":1,"user_id":4,"key":"ABC","status":2,"name":"summer","quota":500,"created_time":11,)"
            R"("redeemed_time":22,"expired_time":0,"used_user_id":5,"creator_username":"root","used_username":"bob"})");
  EXPECT_FALSE(admin({"redemption", "update", "1"}).error) << "sent even without options";
  EXPECT_EQ(svc.requests("PUT", "/api/redemption/").size(), 2u);
  sent();

  EXPECT_EQ(admin({"redemption", "update", "1", "--expires", "soon"}).message(),
            "--expires must be Unix seconds or 'never': \"soon\"");
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/redemption/1"})) << "checked after the fetch, nothing written";
  svc.route("GET", "/api/redemption/1", FakeReply::EnvelopeError("no such code"));
  EXPECT_EQ(admin({"redemption", "update", "1", "--quota", "1"}).message(), "no such code");
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/redemption/1"}));
}

TEST_F(AdminRedemptionTest, StatusDeleteAndClear) {
  svc.route("PUT", "/api/redemption/", FakeReply::Envelope(nullptr));
  svc.route("DELETE", "/api/redemption/9", FakeReply::Envelope(nullptr));
  svc.route("DELETE", "/api/redemption/invalid", FakeReply::Envelope(4));
  EXPECT_EQ(admin({"redemption", "status", "9", "disable"}).out, "Redemption #9 is now disabled.\n");
  EXPECT_EQ(lastBody(),
            R"({"id":9,"user_id":0,"key":"","status":2,"name":"","quota":0,"created_time":0,"redeemed_time":0,)"
            R"("expired_time":0,"used_user_id":0,"creator_username":"","used_username":""})");
  EXPECT_EQ(admin({"redemption", "status", "9", "enable"}).out, "Redemption #9 is now enabled.\n");
  EXPECT_EQ(admin({"redemption", "delete", "9", "-y"}).out, "Redemption #9 deleted.\n");
  EXPECT_EQ(admin({"redemption", "clear-invalid", "-y"}).out, "Deleted 4 invalid code(s).\n");
  EXPECT_EQ(sent(),
            (std::vector<std::string>{"PUT /api/redemption/?status_only=1", "PUT /api/redemption/?status_only=1",
                                      "DELETE /api/redemption/9", "DELETE /api/redemption/invalid"}));

  fresh("", true).prompter.answers = {false};
  Outcome no = run({"redemption", "delete", "9"});
  EXPECT_EQ(no.out, "Canceled.\n");
  EXPECT_EQ(f->prompter.asked, (std::vector<std::string>{"Delete redemption #9? This cannot be undone. [y/N]"}));
  fresh("", true).prompter.answers = {true};
  EXPECT_EQ(run({"redemption", "clear-invalid"}).out, "Deleted 4 invalid code(s).\n");
  EXPECT_EQ(f->prompter.asked,
            (std::vector<std::string>{"Delete ALL used / disabled / expired codes? This cannot be undone. [y/N]"}));
  EXPECT_EQ(sent(), (std::vector<std::string>{"DELETE /api/redemption/invalid"}));
}

TEST_F(AdminRedemptionTest, WordAndOptionErrorsSendNothing) {
  const std::string refuse = "Refusing to revoke without confirmation; pass -y to revoke non-interactively.";
  struct Case {
    app::Words words;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{"redemption"}, "usage: tollvane admin redemption {list|search|show|create|update|status|delete|clear-invalid}"},
      {{"redemption", "List"}, "unknown 'admin redemption' subcommand \"List\""},
      {{"redemption", "list", "x"}, "unexpected positional arguments: [x]"},
      {{"redemption", "search"}, "usage: tollvane admin redemption search <keyword>"},
      {{"redemption", "search", "--page", "2"}, "unexpected positional arguments: [2]"},
      {{"redemption", "show"}, "usage: tollvane admin redemption show <id>"},
      {{"redemption", "show", "1", "2"}, "expected 1 positional argument(s), got 2"},
      {{"redemption", "show", "abc"}, "invalid id \"abc\""},
      {{"redemption", "create", "x"}, "unexpected positional arguments: [x]"},
      {{"redemption", "create", "--quota", "5"}, "--name is required"},
      {{"redemption", "create", "--name", "n", "--quota", "0"}, "--quota must be > 0"},
      {{"redemption", "create", "--name", "n", "--quota", "5", "--expires", "soon"},
       "--expires must be Unix seconds or 'never': \"soon\""},
      {{"redemption", "update"}, "usage: tollvane admin redemption update <id> [--name N] [--quota Q] [--expires E]"},
      {{"redemption", "update", "x"}, "invalid id \"x\""},
      {{"redemption", "update", "1", "x"}, "unexpected positional arguments: [x]"},
      {{"redemption", "status", "9"}, "usage: tollvane admin redemption status <id> <enable|disable>"},
      {{"redemption", "status", "9", "enable", "x"}, "usage: tollvane admin redemption status <id> <enable|disable>"},
      {{"redemption", "status", "0", "enable"}, "invalid id \"0\""},
      {{"redemption", "status", "9", "Enable"}, "status must be 'enable' or 'disable', got \"Enable\""},
      {{"redemption", "delete"}, "usage: tollvane admin redemption delete <id> [-y]"},
      {{"redemption", "delete", "-y", "9"}, "invalid id \"-y\""},
      {{"redemption", "delete", "9"}, refuse},
      {{"redemption", "clear-invalid"}, refuse},
      {{"redemption", "clear-invalid", "x"}, "unexpected positional arguments: [x]"},
  };
  for (const Case& c : cases) EXPECT_EQ(admin(c.words).message(), c.want) << ::testing::PrintToString(c.words);
  EXPECT_TRUE(svc.requests().empty());
}

}  // namespace
}  // namespace tollvane::testing_env
