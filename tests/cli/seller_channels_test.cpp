// `tollvane seller`: the entry's words, `list`, `withdraw` and `add-key`
// against the fake service, with the exact requests and output lines, the
// option checks made before any request, and the eligibility gate.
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

class SellerChannels : public testing_env::SellerCommandTest {};

TEST_F(SellerChannels, EntryWords) {
  Error e = run({});
  EXPECT_EQ(e.message(), "missing subcommand (try 'tollvane seller help')");
  EXPECT_EQ(out().rfind("tollvane seller — channel-marketplace seller commands\n", 0), 0u);
  const std::string usage = out();
  for (const char* word : {"list", "withdraw [--quota <int>]", "add-key  --type <T>", "add-oauth codex", "setup",
                           "update <id>", "remove <id> [-y]", "refresh <id>", "sales [--page P]", "eligibility"})
    EXPECT_NE(usage.find("\n  " + std::string(word)), std::string::npos) << word;
  for (const char* help : {"help", "--help", "-h"}) {
    EXPECT_FALSE(run({help}));
    EXPECT_EQ(out(), usage);
  }
  // Words are compared exactly.
  EXPECT_EQ(run({"List"}).message(), "unknown 'seller' subcommand \"List\"");
  EXPECT_EQ(out(), usage);
  EXPECT_TRUE(svc.requests().empty());
}

TEST_F(SellerChannels, List) {
  channels({channel(3, "Main\x1b[2J", "anthropic", 1, "m1,m2"), channel(4, "Grok pool", "xai", 2),
            channel(5, "Auto", "antigravity", 3, "g\x07x"), channel(6, "Zero", "vertex_ai", 0),
            channel(7, "Four", "deepseek", 4)});
  ASSERT_FALSE(run({"list", "ignored"}));
  EXPECT_EQ(sent(), Strings{"GET /api/seller/channel"});
  EXPECT_EQ(out(),
            "5 seller channel(s):\n"
            "  [#3] Main — type=claude status=enabled\n"
            "        models: m1,m2\n"
            "  [#4] Grok pool — type=xai status=disabled (manual)\n"
            "  [#5] Auto — type=antigravity status=disabled (auto)\n"
            "        models: gx\n"
            "  [#6] Zero — type=vertex status=status=0\n"
            "  [#7] Four — type=deepseek status=status=4\n");
  channels({});
  ASSERT_FALSE(run({"list"}));
  EXPECT_EQ(out(),
            "No seller channels mounted yet.\n"
            "Use 'tollvane seller setup' (wizard) or 'tollvane seller add-key' (flags).\n");
}

TEST_F(SellerChannels, SessionErrors) {
  svc.route("GET", "/api/seller/channel", FakeReply::Text("{}", 401));
  EXPECT_EQ(run({"list"}).message(), "your session expired — run 'tollvane auth login' again");
  svc.route("GET", "/api/seller/channel", FakeReply::EnvelopeError("seller suspended"));
  EXPECT_EQ(run({"list"}).message(), "seller suspended");
  signOut();
  EXPECT_EQ(run({"list"}).message(), "not logged in — run 'tollvane auth login' first");
}

TEST_F(SellerChannels, Withdraw) {
  const std::string check = "Check it: " + svc.url() + "/wallet\n";
  struct Case {
    std::string name;
    Strings words;
    std::int64_t sellerQuota;
    double quotaPerUnit;  // 0: the status query fails
    Strings requests;
    std::string out;
  };
  for (const Case& c : std::vector<Case>{
           {"explicit amount, no account query",
            {"withdraw", "--quota", "250"},
            9,
            500,
            {"POST /api/user/seller_transfer", "GET /api/status"},
            "Transferred $0.50 from seller balance to main balance.\n" + check},
           {"whole balance",
            {"withdraw"},
            1500,
            1000,
            {"GET /api/user/self", "POST /api/user/seller_transfer", "GET /api/status"},
            "Transferred $1.50 from seller balance to main balance.\n" + check},
           {"status unknown",
            {"withdraw"},
            1500,
            0,
            {"GET /api/user/self", "POST /api/user/seller_transfer", "GET /api/status"},
            "Transferred 1500 quota units from seller balance to main balance (USD value unavailable — see your "
            "wallet).\n" +
                check},
           {"nothing pending",
            {"withdraw"},
            0,
            500,
            {"GET /api/user/self"},
            "Nothing to withdraw — your seller balance is $0.\n"},
       }) {
    SCOPED_TRACE(c.name);
    svc.route("GET", "/api/user/self", FakeReply::Envelope({{"id", 7}, {"seller_quota", c.sellerQuota}}));
    svc.route("POST", "/api/user/seller_transfer", FakeReply::Envelope(nullptr));
    if (c.quotaPerUnit > 0) svc.route("GET", "/api/status", FakeReply::Envelope({{"quota_per_unit", c.quotaPerUnit}}));
    else svc.route("GET", "/api/status", FakeReply::Text("down", 500));
    svc.clearRequests();
    ASSERT_FALSE(run(c.words));
    auto transfers = svc.requests("POST", "/api/user/seller_transfer");
    EXPECT_EQ(sent(), c.requests);
    if (!transfers.empty()) {
      EXPECT_EQ(transfers[0].body, c.words.size() > 1 ? R"({"quota":250})" : R"({"quota":1500})");
    }
    EXPECT_EQ(out(), c.out);
  }
  for (const char* q : {"0", "-3"}) {
    EXPECT_EQ(run({"withdraw", "--quota", q}).message(), std::string("--quota must be a positive amount (got ") + q +
                                                             "); omit --quota to withdraw the full pending balance");
  }
  EXPECT_EQ(run({"withdraw", "all"}).message(), "unexpected positional arguments: [all]");
  EXPECT_TRUE(sent().empty());
  svc.route("POST", "/api/user/seller_transfer", FakeReply::EnvelopeError("insufficient seller balance"));
  EXPECT_EQ(run({"withdraw", "--quota=5"}).message(), "insufficient seller balance");
}

TEST_F(SellerChannels, AddKeyOptionChecks) {
  struct Case {
    Strings words;
    std::string error;
  };
  const Strings base = {"add-key", "--type", "openai", "--name", "N", "--models", "m"};
  auto with = [&](Strings more) {
    Strings w = base;
    w.insert(w.end(), more.begin(), more.end());
    return w;
  };
  for (const Case& c : std::vector<Case>{
           {{"add-key"}, "missing required flag(s): --type, --name, --key, --models"},
           {{"add-key", "--name", "N", "--key", "k"}, "missing required flag(s): --type, --models"},
           {with({"--key", "a", "--key", "b", "--key-remark", "1", "--key-remark", "2", "--key-remark", "3"}),
            "got 3 --key-remark but only 2 --key — each --key-remark labels one --key by position"},
           {with({"--key", "sk-a", "--key", "sk-b", "--key", "sk-a"}),
            "duplicate --key value — each credential must be distinct (the same key listed twice is a typo, not a "
            "backup)"},
           {{"add-key", "--type", "foo ", "--name", "N", "--models", "m", "--key", "k"},
            "unknown channel type \"foo\" — try one of: openai, claude, gemini, codex, vertex, aws, xai, deepseek, or "
            "a numeric id"},
           {{"add-key", "--type", "antigravity", "--name", "N", "--models", "m", "--key", "k"},
            "unknown channel type \"antigravity\" — try one of: openai, claude, gemini, codex, vertex, aws, xai, "
            "deepseek, or a numeric id"},
           {with({"--key", "k", "extra"}), "unexpected positional arguments: [extra]"},
       }) {
    EXPECT_EQ(run(c.words).message(), c.error);
  }
  EXPECT_TRUE(sent().empty());
}

TEST_F(SellerChannels, AddKeyMounts) {
  svc.route("GET", "/api/seller/eligibility", FakeReply::Envelope(eligibility()));
  svc.route("POST", "/api/seller/channel", FakeReply::Envelope({{"id", 12}}));
  struct Case {
    Strings words;
    std::string body;
    std::string out;
  };
  const std::string hint = "Status: enabled. Run 'tollvane seller list' to inspect, or visit the dashboard.\n";
  for (
      const Case& c : std::vector<Case>{
          {{"add-key", "--type", "Grok", "--name", "My pool", "--key", "xk", "--models", "grok-4"},
           R"({"name":"My pool","kind_slug":"xai","keys":["xk"],"models":"grok-4"})",
           "Mounted channel #12 (My pool, type=xai).\n" + hint},
          {{"add-key", "--type=claude", "--name=C", "--key", "sk-A", "--key", "sk-a", "--key-remark", "first",
            "--models", "m1,m2", "--remark", "team"},
           R"({"name":"C","kind_slug":"anthropic","keys":["sk-A","sk-a"],"key_remarks":["first"],"models":"m1,m2","remark":"team"})",
           "Mounted channel #12 (C, type=claude) with 2-key backup pool.\n" + hint},
          // Blank values count as given; they are sent as typed.
          {{"add-key", "--type", " vertex ", "--name", " ", "--key", "", "--models", "m"},
           R"({"name":" ","kind_slug":"vertex_ai","keys":[""],"models":"m"})",
           "Mounted channel #12 ( , type=vertex).\n" + hint},
      }) {
    ASSERT_FALSE(run(c.words)) << c.words[2];
    EXPECT_EQ(lastBody(), c.body);
    EXPECT_EQ(sent(), (Strings{"GET /api/seller/eligibility", "POST /api/seller/channel"}));
    EXPECT_EQ(out(), c.out);
  }
  // A failed gate query leaves the decision to the service.
  svc.route("GET", "/api/seller/eligibility", FakeReply::Text("oops", 500));
  ASSERT_FALSE(run({"add-key", "--type", "openai", "--name", "N", "--key", "k", "--models", "m"}));
  EXPECT_EQ(sent(), (Strings{"GET /api/seller/eligibility", "POST /api/seller/channel"}));
  svc.route("POST", "/api/seller/channel", FakeReply::EnvelopeError("channel cap reached"));
  EXPECT_EQ(run({"add-key", "--type", "openai", "--name", "N", "--key", "k", "--models", "m"}).message(),
            "channel cap reached");
}

TEST_F(SellerChannels, AddKeyRefusedWhenNotEligible) {
  svc.route("GET", "/api/seller/eligibility",
            FakeReply::Envelope(eligibility({{"eligible", false},
                                             {"email_verified", false},
                                             {"under_cap", false},
                                             {"channel_count", 5},
                                             {"account_age_ok", false},
                                             {"min_age_days", 30}})));
  Error e = run({"add-key", "--type", "openai", "--name", "N", "--key", "k", "--models", "m"});
  EXPECT_EQ(e.message(), "not eligible to mount a seller channel");
  EXPECT_EQ(sent(), Strings{"GET /api/seller/eligibility"});
  EXPECT_EQ(out(),
            "Marketplace eligibility:\n"
            "  [x] marketplace enabled\n"
            "  [x] account active\n"
            "  [ ] email verified\n"
            "  [ ] account ≥ 30 day(s) old\n"
            "  [x] has at least one successful consumption\n"
            "  [ ] under channel cap (5 / 5)\n"
            "\n"
            "Marketplace eligibility check failed. Fix the unchecked items above, then re-run.\n"
            "Dashboard: " +
                svc.url() + "/seller/channels\n");
}

TEST_F(SellerChannels, OptionHelpSucceeds) {
  Error e = run({"add-key", "--help"});
  EXPECT_TRUE(base::is(e, base::ErrHelp));
  EXPECT_NE(err().find("-key-remark"), std::string::npos);
  EXPECT_NE(err().find("aligned by position with --key"), std::string::npos);
  EXPECT_TRUE(svc.requests().empty());
}

}  // namespace
}  // namespace tollvane::cmd::seller
