// `seller update`, `remove`, `refresh`, `sales` and `eligibility` against
// the fake service: the exact requests and bodies, the output lines, and the
// checks that end a run before any request that would change a channel.
#include "base/flags.h"
#include "seller_fixture.h"

namespace tollvane::cmd::seller {
namespace {

using base::Error;
using testing_env::channel;
using testing_env::eligibility;
using testing_env::FakeReply;
using testing_env::ojson;
using Strings = std::vector<std::string>;

class SellerUpkeep : public testing_env::SellerCommandTest {
 protected:
  void SetUp() override {
    SellerCommandTest::SetUp();
    ojson full = channel(5, "Main", "codex", 1, "gpt-4o");
    full["remark"] = "r";
    full["test_model"] = "gpt-4o";
    full["model_mapping"] = R"({"a":"b"})";
    channels({full, channel(6, "Auto", "anthropic", 3, "m"), channel(7, "Deep", "deepseek", 2),
              channel(8, "AG", "Antigravity", 1)});
    svc.route("PUT", "/api/seller/channel/5", FakeReply::Envelope(nullptr));
    svc.route("PUT", "/api/seller/channel/6", FakeReply::Envelope(nullptr));
    svc.route("DELETE", "/api/seller/channel/5", FakeReply::Envelope(nullptr));
  }
};

TEST_F(SellerUpkeep, IdAndOptionChecks) {
  struct Case {
    Strings words;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {{"update"},
            "usage: tollvane seller update <id> [--name N] [--models M] [--status 1|2] [--remark R] [--test-model M]"},
           {{"remove"}, "usage: tollvane seller remove <id> [-y]"},
           {{"refresh"}, "usage: tollvane seller refresh <id>"},
           {{"update", "help"}, "invalid channel id \"help\""},
           {{"remove", "-y", "5"}, "invalid channel id \"-y\""},
           {{"refresh", "0"}, "invalid channel id \"0\""},
           {{"update", "abc"}, "invalid channel id \"abc\""},
           {{"update", "5"}, "nothing to update: pass at least one flag"},
           {{"update", "5", "--name", "x", "extra"}, "unexpected positional arguments: [extra]"},
       }) {
    EXPECT_EQ(run(c.words).message(), c.error);
  }
  EXPECT_TRUE(sent().empty());
  // Signed out, a flagless update still fails on its flags first.
  signOut();
  EXPECT_EQ(run({"update", "5"}).message(), "nothing to update: pass at least one flag");
  EXPECT_TRUE(base::is(run({"update", "5", "--help"}), base::ErrHelp));
  EXPECT_NE(err().find("JSON status-code remap"), std::string::npos);
}

TEST_F(SellerUpkeep, Update) {
  struct Case {
    Strings words;
    std::string target;
    std::string body;
  };
  for (
      const Case& c : std::vector<Case>{
          {{"update", "5", "--name", "Renamed"},
           "PUT /api/seller/channel/5",
           R"({"name":"Renamed","models":"gpt-4o","test_model":"gpt-4o","model_mapping":"{\"a\":\"b\"}","remark":"r","status":1})"},
          // Empty values replace too: the optional ones drop out of the body.
          {{"update", "+5", "--remark=", "--models", "", "--model-mapping", ""},
           "PUT /api/seller/channel/5",
           R"({"name":"Main","models":"","test_model":"gpt-4o","status":1})"},
          {{"update", "5", "--status", "7", "--status-code-mapping", "{\"429\":\"500\"}"},
           "PUT /api/seller/channel/5",
           R"({"name":"Main","models":"gpt-4o","status_code_mapping":"{\"429\":\"500\"}","test_model":"gpt-4o","model_mapping":"{\"a\":\"b\"}","remark":"r","status":7})"},
          {{"update", "6", "--status", "2", "--name", "A2"},
           "PUT /api/seller/channel/6",
           R"({"name":"A2","models":"m","status":2})"},
      }) {
    ASSERT_FALSE(run(c.words)) << c.words[2];
    EXPECT_EQ(lastBody(), c.body);
    EXPECT_EQ(sent(), (Strings{"GET /api/seller/channel", c.target}));
    EXPECT_EQ(out(), "Channel #" + c.words[1].substr(c.words[1][0] == '+' ? 1 : 0) + " updated.\n");
  }
  EXPECT_EQ(run({"update", "6", "--name", "x"}).message(),
            "channel is auto-disabled by health checks; pass --status 1 to re-enable it or --status 2 to keep it "
            "manually disabled (a field-only edit cannot safely change auto-disabled status)");
  EXPECT_EQ(run({"update", "99", "--name", "x"}).message(), "channel #99 not found among your mounted channels");
  EXPECT_EQ(sent(), (Strings{"GET /api/seller/channel", "GET /api/seller/channel"}));
}

TEST_F(SellerUpkeep, Remove) {
  // Off a terminal and without -y: refused before any request.
  EXPECT_EQ(run({"remove", "5"}).message(),
            "Refusing to revoke without confirmation; pass -y to revoke non-interactively.");
  EXPECT_TRUE(sent().empty());
  for (const char* yes : {"-y", "--yes", "--y=true"}) {
    ASSERT_FALSE(run({"remove", "5", yes}));
    EXPECT_EQ(sent(), Strings{"DELETE /api/seller/channel/5"});
    EXPECT_EQ(out(), "Channel #5 removed.\n");
  }
  // On a terminal: the question names the channel; the default is no.
  fresh("", true);
  ASSERT_FALSE(seller::Run(f->ctx, {"remove", "5"}));
  EXPECT_EQ(f->prompter.asked,
            Strings{"Delete seller channel #5 \"Main\"? Buyers routing here will start failing immediately. [y/N]"});
  EXPECT_EQ(out(), "Canceled.\n");
  EXPECT_EQ(sent(), Strings{"GET /api/seller/channel"});
  fresh("", true);
  f->prompter.answers = {true};
  ASSERT_FALSE(seller::Run(f->ctx, {"remove", "5"}));
  EXPECT_EQ(sent(), (Strings{"GET /api/seller/channel", "DELETE /api/seller/channel/5"}));
  EXPECT_EQ(out(), "Channel #5 removed.\n");
  // A failed lookup only changes the name shown.
  svc.route("GET", "/api/seller/channel", FakeReply::Text("x", 500));
  fresh("", true);
  ASSERT_FALSE(seller::Run(f->ctx, {"remove", "42"}));
  EXPECT_EQ(f->prompter.asked, Strings{"Delete seller channel #42 \"(unknown)\"? Buyers routing here will start "
                                       "failing immediately. [y/N]"});
  svc.route("DELETE", "/api/seller/channel/9", FakeReply::EnvelopeError("not your channel"));
  EXPECT_EQ(run({"remove", "9", "-y"}).message(), "not your channel");
}

TEST_F(SellerUpkeep, Refresh) {
  svc.routePrefix("POST", "/api/channel/", [](const testsupport::RecordedRequest& r) {
    return FakeReply::Envelope({{"channel_id", 5},
                                {"channel_type", "codex"},
                                {"email", r.path == "/api/channel/6/claude/refresh" ? "" : "me@x\x1b[1m"},
                                {"expires_at", "2026-04-01"},
                                {"last_refresh", "2026-03-01"}});
  });
  struct Case {
    Strings words;
    Strings requests;
  };
  for (const Case& c : std::vector<Case>{
           {{"refresh", "5"}, {"GET /api/seller/channel", "POST /api/channel/5/codex/refresh"}},
           {{"refresh", "6"}, {"GET /api/seller/channel", "POST /api/channel/6/claude/refresh"}},
           {{"refresh", "7", "--kind", "CODEX"}, {"POST /api/channel/7/codex/refresh"}},
       }) {
    ASSERT_FALSE(run(c.words)) << c.words[1];
    EXPECT_EQ(sent(), c.requests);
  }
  ASSERT_FALSE(run({"refresh", "5"}));
  EXPECT_EQ(out(),
            "Channel #5 (codex) credential refreshed.\n"
            "  account: me@x\n"
            "  expires: 2026-04-01\n"
            "  last refresh: 2026-03-01\n");
  ASSERT_FALSE(run({"refresh", "6"}));
  EXPECT_EQ(out().find("account:"), std::string::npos);
  sent();
  struct Fail {
    Strings words;
    std::string error;
  };
  for (const Fail& c : std::vector<Fail>{
           {{"refresh", "7"},
            "channel #7 (type=deepseek) is not an OAuth channel — refresh only applies to codex / claude / gemini"},
           {{"refresh", "8"},
            "channel #8 (type=antigravity) is not an OAuth channel — refresh only applies to codex / claude / gemini"},
           {{"refresh", "99"}, "channel #99 not found among your mounted channels"},
           {{"refresh", "5", "--kind", " codex"},
            "refresh credential: unknown kind \" codex\" (want codex/claude/gemini)"},
       }) {
    EXPECT_EQ(run(c.words).message(), c.error);
  }
  for (const auto& r : svc.requests()) EXPECT_EQ(r.method, "GET");
}

TEST_F(SellerUpkeep, Sales) {
  svc.route("GET", "/api/user/seller_sales",
            FakeReply::Envelope({{"total", 57},
                                 {"items",
                                  {{{"created_at", 1769817900},
                                    {"model_name", "gpt-4o"},
                                    {"prompt_tokens", 1200},
                                    {"completion_tokens", 34},
                                    {"buyer_charge", 5000},
                                    {"seller_take", 4000},
                                    {"buyer_anon", "buyer#a1"}},
                                   {{"created_at", 0},
                                    {"model_name", "a-model-name-well-past-thirty-chars"},
                                    {"prompt_tokens", 123456},
                                    {"completion_tokens", 1},
                                    {"buyer_charge", 7},
                                    {"seller_take", 5},
                                    {"buyer_anon", "b\x1b[2J"}}}}}));
  struct Case {
    Strings words;
    std::string target;
  };
  for (const Case& c : std::vector<Case>{
           {{"sales"}, "GET /api/user/seller_sales?page_size=20"},
           {{"sales", "--page", "0", "--limit", "0"}, "GET /api/user/seller_sales"},
           {{"sales", "--page=3", "--limit=500", "ignored"}, "GET /api/user/seller_sales?page=3&page_size=500"},
       }) {
    ASSERT_FALSE(run(c.words));
    EXPECT_EQ(sent(), Strings{c.target});
  }
  EXPECT_EQ(out(),
            "2 row(s) of 57 total:\n"
            "  2026-01-31 00:05:00  gpt-4o                          in=1200   out=34     charge=5000    take=4000    "
            "buyer=buyer#a1\n"
            "  1970-01-01 00:00:00  a-model-name-well-past-thirty-chars  in=123456  out=1      charge=7       "
            "take=5       buyer=b\n"
            "  page total: charge=5007  take=4005\n");
  svc.route("GET", "/api/user/seller_sales", FakeReply::Envelope({{"total", 0}, {"items", nullptr}}));
  ASSERT_FALSE(run({"sales"}));
  EXPECT_EQ(out(), "No sales yet — buyers route here only after a channel is enabled and discoverable.\n");
}

TEST_F(SellerUpkeep, Eligibility) {
  svc.route("GET", "/api/seller/eligibility", FakeReply::Envelope(eligibility()));
  ASSERT_FALSE(run({"eligibility", "extra"}));
  EXPECT_EQ(out(),
            "✓ Eligible to mount channels.\n"
            "Gates:\n"
            "  marketplace_enabled : true\n"
            "  account_active      : true\n"
            "  email_verified      : true\n"
            "  account_age_ok      : true (min 7 days)\n"
            "  has_consume_log     : true\n"
            "  under_cap           : true (1 / 5 mounted)\n");
  svc.route("GET", "/api/seller/eligibility",
            FakeReply::Envelope(eligibility({{"eligible", false}, {"has_consume_log", false}})));
  ASSERT_FALSE(run({"eligibility"}));
  EXPECT_EQ(out().substr(0, out().find('\n')), "✗ Not yet eligible.");
  EXPECT_NE(out().find("  has_consume_log     : false\n"), std::string::npos);
  svc.route("GET", "/api/seller/eligibility", FakeReply::Text("", 401));
  EXPECT_EQ(run({"eligibility"}).message(), "your session expired — run 'tollvane auth login' again");
}

}  // namespace
}  // namespace tollvane::cmd::seller
