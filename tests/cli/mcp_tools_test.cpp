// The MCP tools against the fake service: each handler's texts, refusals in
// their order, confirmations, argument decoding, the operator gate and the
// account-linking client.
#include <chrono>

#include <gtest/gtest.h>

#include "cli/internal/cliout/human.h"
#include "cli/internal/mcp/tools.h"
#include "sdk/config/config.h"
#include "temp_env.h"
#include "tests/support/fake_service.h"

namespace tollvane::mcp {
namespace {

using base::ojson;
using testsupport::FakeReply;

class MCPToolsTest : public testing_env::TempConfigEnv {
 public:
  testsupport::FakeService svc;
  std::vector<Tool> tools = registerTools({store(), {}});

  void SetUp() override {
    TempConfigEnv::SetUp();
    svc.route("GET", "/api/status", FakeReply::Envelope({{"quota_per_unit", 500000}}));
    svc.route("GET", "/api/user/self",
              FakeReply::Envelope({{"id", 7},
                                   {"username", "ann"},
                                   {"email", "ann@example.com"},
                                   {"quota", 1250000},
                                   {"used_quota", 250000},
                                   {"request_count", 17},
                                   {"seller_quota", 1000000}}));
  }

  void signIn(int role = 1, const std::string& token = "acc", std::int64_t userID = 7) {
    config::Credentials c;
    c.APIBase = svc.url();
    c.AccessToken = token;
    c.UserID = userID;
    c.Role = role;
    ASSERT_FALSE(store().Save(c));
  }

  // Calls a tool with the arguments' JSON text ("" = none sent).
  base::Result<std::string> call(const std::string& name, const std::string& args = "") {
    for (const auto& t : tools)
      if (t.Name == name)
        return t.Handler(base::Context().withTimeout(std::chrono::seconds(30)),
                         args.empty() ? ojson() : ojson::parse(args));
    return base::Error::New("no such tool in the table");
  }
  std::string text(const std::string& name, const std::string& args = "") {
    auto r = call(name, args);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
    return r.ok() ? *r : "";
  }
  std::string failure(const std::string& name, const std::string& args = "") {
    auto r = call(name, args);
    EXPECT_FALSE(r.ok()) << (r.ok() ? *r : "");
    return r.ok() ? "" : r.error().message();
  }
};

TEST_F(MCPToolsTest, StatusShowsTheAccount) {
  signIn();
  EXPECT_EQ(text("tollvane_status"),
            "Account: ann (ann@example.com)\nQuota:    $2.50 remaining   $0.50 used\nRequests: 17\nTop-up:   " +
                svc.url() + "/wallet");
  // No e-mail, and no unit price: the quota units shown as they are.
  svc.route("GET", "/api/status", FakeReply::Envelope({{"quota_per_unit", 0}}));
  svc.route("GET", "/api/user/self", FakeReply::Envelope({{"username", "bob"}, {"quota", 3}, {"request_count", 1}}));
  EXPECT_EQ(text("tollvane_status", "{}"),
            "Account: bob\nQuota:    $3.00 remaining   $0.00 used\nRequests: 1\nTop-up:   " + svc.url() + "/wallet");
  EXPECT_EQ(text("tollvane_topup", R"({"unknown":1})"), "Open in browser to top up: " + svc.url() + "/wallet");
}

TEST_F(MCPToolsTest, CommonRefusals) {
  const std::string loggedOut = "not logged in — run 'tollvane auth login' in your terminal first";
  for (const char* t : {"tollvane_status", "tollvane_topup", "tollvane_seller_list", "tollvane_seller_withdraw",
                        "tollvane_edge_list", "tollvane_admin_marketplace_status"})
    EXPECT_EQ(failure(t), loggedOut) << t;
  // The linking tools test their arguments before the credentials.
  EXPECT_EQ(failure("tollvane_seller_add_oauth_codex_start"), "both `name` and `models` are required");
  signIn();
  svc.route("GET", "/api/user/self", FakeReply::JSON({{"message", "expired"}}, 401));
  EXPECT_EQ(failure("tollvane_status"),
            "your session expired — run 'tollvane auth login' in your terminal to refresh credentials");
  const std::string adminOnly =
      "admin role required — this tool needs operator privileges on the Tollvane deployment. Skip the tool and tell "
      "the user it's restricted.";
  signIn(9);
  EXPECT_EQ(failure("tollvane_admin_marketplace_status"), adminOnly);
  EXPECT_EQ(failure("tollvane_admin_marketplace_set", R"({"enabled":"nope"})"), adminOnly);
  EXPECT_TRUE(svc.requests("GET", "/api/option/").empty());
}

TEST_F(MCPToolsTest, WithdrawNeedsExactlyYes) {
  signIn();
  const std::string refusal =
      "tollvane_seller_withdraw requires confirm: \"yes\". This is a money-moving tool — surface the transfer to the "
      "user before retrying with the confirm field set.";
  for (const char* args : {"", "null", "{}", R"({"confirm":"YES"})", R"({"confirm":" yes"})", R"({"confirm":null})"})
    EXPECT_EQ(failure("tollvane_seller_withdraw", args), refusal) << args;
  EXPECT_EQ(failure("tollvane_seller_withdraw", R"({"confirm":"yes","quota":"5"})").rfind("invalid arguments: ", 0),
            0u);
  EXPECT_EQ(failure("tollvane_seller_withdraw", "[1]").rfind("invalid arguments: ", 0), 0u);
  EXPECT_TRUE(svc.requests("POST", "/api/user/seller_transfer").empty());
}

TEST_F(MCPToolsTest, WithdrawOutcomes) {
  signIn();
  svc.route("POST", "/api/user/seller_transfer", FakeReply::Envelope(nullptr));
  EXPECT_EQ(text("tollvane_seller_withdraw", R"({"confirm":"yes","quota":0})"),
            "Nothing to withdraw — quota must be a positive integer.");
  EXPECT_TRUE(svc.requests().empty()) << "no request for a zero quota";
  EXPECT_EQ(text("tollvane_seller_withdraw", R"({"CONFIRM":"yes"})"),
            "Transferred $2.00 from seller balance to main balance.");
  auto sent = svc.requests("POST", "/api/user/seller_transfer");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json(), ojson::parse(R"({"quota":1000000})"));
  svc.route("GET", "/api/status", FakeReply::Text("down", 500));
  EXPECT_EQ(text("tollvane_seller_withdraw", R"({"confirm":"yes","quota":250000})"),
            "Transferred your pending seller balance to your main balance.");
  svc.route("GET", "/api/user/self", FakeReply::Envelope({{"seller_quota", 0}}));
  svc.clearRequests();
  EXPECT_EQ(text("tollvane_seller_withdraw", R"({"confirm":"yes"})"),
            "Nothing to withdraw — your seller balance is $0.");
  EXPECT_TRUE(svc.requests("POST", "/api/user/seller_transfer").empty());
}

TEST_F(MCPToolsTest, SellerListAndEligibility) {
  signIn();
  svc.route("GET", "/api/seller/channel", FakeReply::Envelope({{"items", ojson::array()}, {"total", 0}}));
  EXPECT_EQ(text("tollvane_seller_list"),
            "No seller channels mounted. Visit " + svc.url() + "/seller/channels to add one.");
  svc.route("GET", "/api/seller/channel",
            FakeReply::Envelope({{"items",
                                  {{{"id", 3},
                                    {"name", "main\x1b[31m"},
                                    {"kind_slug", "anthropic"},
                                    {"status", 1},
                                    {"models", "claude-sonnet-4"}},
                                   {{"id", 4}, {"name", "x"}, {"kind_slug", "antigravity"}, {"status", 9}}}}}));
  EXPECT_EQ(text("tollvane_seller_list"),
            "2 seller channel(s):\n"
            "  [#3] main — type=claude status=enabled\n"
            "        models: claude-sonnet-4\n"
            "  [#4] x — type=antigravity status=status=9");
  svc.route("GET", "/api/seller/eligibility",
            FakeReply::Envelope({{"eligible", false},
                                 {"marketplace_enabled", true},
                                 {"account_active", true},
                                 {"email_verified", false},
                                 {"account_age_ok", true},
                                 {"min_age_days", 7},
                                 {"has_consume_log", true},
                                 {"channel_count", 2},
                                 {"channel_cap", 5},
                                 {"under_cap", true}}));
  EXPECT_EQ(text("tollvane_seller_eligibility"),
            "NOT eligible to mount seller channels yet.\n"
            "  [x] marketplace open\n"
            "  [x] account active\n"
            "  [ ] email verified\n"
            "  [x] account age ≥ 7 day(s)\n"
            "  [x] has prior API usage\n"
            "  [x] under channel cap (2/5)\n"
            "\nDashboard: " +
                svc.url() + "/seller/channels");
}

TEST_F(MCPToolsTest, AddKeyValidation) {
  signIn();
  struct Case {
    std::string args, error;
  };
  const std::vector<Case> cases = {
      {R"({"name":"  ","type":"openai","keys":["k"]})", "missing required argument(s): name, models"},
      {R"({})", "missing required argument(s): name, type, keys, models"},
      {R"({"name":"n","type":"openai","keys":["a"," "],"models":"m"})",
       "keys[1] is empty — every key entry must be a non-blank API key"},
      {R"({"name":"n","type":"openai","keys":["a"],"key_remarks":["x","y"],"models":"m"})",
       "key_remarks has 2 entries but keys has 1 — remarks are index-aligned with keys and may not exceed them"},
      {R"({"name":"n","type":"openai","keys":["a","a"],"models":"m"})",
       "duplicate key — each credential must be distinct (the same key twice is a typo, not a backup)"},
      {R"({"name":"n","type":"foo","keys":["a"],"models":"m"})",
       "unknown channel type \"foo\" — use one of openai, claude, gemini, codex, vertex, aws, xai, deepseek"},
      {R"({"name":"n","type":"openai","keys":"a","models":"m"})", "invalid arguments: "},
  };
  for (const auto& c : cases) EXPECT_EQ(failure("tollvane_seller_add_key", c.args).rfind(c.error, 0), 0u) << c.args;
  EXPECT_TRUE(svc.requests().empty());
}

TEST_F(MCPToolsTest, AddKeyMountsAChannel) {
  signIn();
  svc.route("GET", "/api/seller/eligibility", FakeReply::Text("down", 500));
  svc.route("POST", "/api/seller/channel", FakeReply::Envelope({{"id", 12}}));
  EXPECT_EQ(text("tollvane_seller_add_key",
                 R"({"name":" mine ","type":"Anthropic","keys":["a"," a"],"models":"claude-sonnet-4","extra":1})"),
            "Mounted seller channel #12:  mine  (type=claude) with a 2-key backup pool.\n"
            "It starts enabled and serves marketplace traffic once the platform's health probe passes.\n"
            "Manage it at " +
                svc.url() + "/seller/channels or via tollvane_seller_list.");
  auto sent = svc.requests("POST", "/api/seller/channel");
  ASSERT_EQ(sent.size(), 1u) << "a failed eligibility read leaves the verdict to the service";
  EXPECT_EQ(sent[0].body, R"({"name":" mine ","kind_slug":"anthropic","keys":["a"," a"],"models":"claude-sonnet-4"})");
  svc.route("GET", "/api/seller/eligibility", FakeReply::Envelope({{"eligible", false}}));
  EXPECT_EQ(failure("tollvane_seller_add_key", R"({"name":"n","type":"xai","keys":["a"],"models":"m"})")
                .rfind("not eligible to mount seller channels yet:\n  [ ] marketplace open\n", 0),
            0u);
}

TEST_F(MCPToolsTest, CodexLinkingStartAndEveryPollState) {
  signIn();
  svc.route("POST", "/api/seller/codex/device/start", [](const testsupport::RecordedRequest&) {
    auto r = FakeReply::Envelope({{"flow_id", "f\"1"},
                                  {"user_code", "AB-12"},
                                  {"verification_uri", "https://auth.example/device"},
                                  {"interval", 5},
                                  {"expires_in", 900}});
    r.headers.push_back({"Set-Cookie", "flow=abc; Path=/"});
    return r;
  });
  EXPECT_EQ(text("tollvane_seller_add_oauth_codex_start", R"({"name":" c ","models":" gpt-5 "})"),
            "Codex device-auth flow started. Tell the user to do this:\n"
            "  1) Open: https://auth.example/device\n"
            "  2) Enter the code: AB-12\n"
            "  3) Approve there, then come back.\n"
            "After the user reports they've completed step 3, call tollvane_seller_add_oauth_codex_poll with "
            "flow_id=\"f\\\"1\"\n"
            "(initial poll interval 5 sec; the flow expires in 900 sec).");
  EXPECT_EQ(svc.requests("POST", "/api/seller/codex/device/start")[0].body, R"({"models":"gpt-5","name":"c"})");
  struct Case {
    FakeReply reply;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {FakeReply::EnvelopeError("wait", "pending"),
       "status=pending — keep waiting and call tollvane_seller_add_oauth_codex_poll again in a few seconds."},
      {FakeReply::EnvelopeError("slow", "slow_down"),
       "status=slow_down — back off, wait at least 5 more seconds, then call tollvane_seller_add_oauth_codex_poll "
       "again."},
      {FakeReply::EnvelopeError("late", "expired"),
       "status=expired — the flow timed out. Tell the user to start over with tollvane_seller_add_oauth_codex_start."},
      {FakeReply::EnvelopeError("no", "denied"),
       "status=denied — the user rejected the request in their browser. Start over only if they want to try again."},
      {FakeReply::Envelope({{"channel", {{"id", 21}}}, {"email", "me@x.io"}}),
       "status=authorized — channel #21 mounted.\nBound account: me@x.io\nDashboard: " + svc.url() +
           "/seller/channels"},
  };
  for (const auto& c : cases) {
    svc.route("POST", "/api/seller/codex/device/poll", c.reply);
    EXPECT_EQ(text("tollvane_seller_add_oauth_codex_poll", R"({"flow_id":" f1"})"), c.answer);
  }
  svc.route("POST", "/api/seller/codex/device/poll", FakeReply::EnvelopeError("flow unknown", "weird"));
  EXPECT_EQ(failure("tollvane_seller_add_oauth_codex_poll", R"({"flow_id":"f1"})"), "flow unknown");
  EXPECT_EQ(failure("tollvane_seller_add_oauth_codex_poll", R"({"flow_id":"  "})"),
            "`flow_id` is required (from tollvane_seller_add_oauth_codex_start)");
  const auto polls = svc.requests("POST", "/api/seller/codex/device/poll");
  ASSERT_FALSE(polls.empty());
  EXPECT_EQ(polls[0].body, R"({"flow_id":" f1"})") << "the flow id goes out untrimmed";
  EXPECT_EQ(polls[0].header("Cookie"), "flow=abc") << "the start's cookie goes back with the poll";
}

TEST_F(MCPToolsTest, LinkingClientFollowsANewSignIn) {
  signIn(1, "acc-old", 7);
  svc.route("POST", "/api/seller/claude/oauth/start",
            FakeReply::Envelope({{"authorize_url", "https://claude.example/a"}}));
  svc.route("POST", "/api/seller/claude/oauth/complete",
            FakeReply::Envelope({{"channel", {{"id", 5}}}, {"expires_at", "2027-01-01T00:00:00Z"}}));
  EXPECT_EQ(
      text("tollvane_seller_add_oauth_claude_start", R"({"name":"c","models":"m"})"),
      "Claude OAuth flow started. Tell the user to do this:\n"
      "  1) Open: https://claude.example/a\n"
      "  2) Sign in and approve the connection at Anthropic.\n"
      "  3) Anthropic's callback page will show a `<code>#<state>` string.\n"
      "  4) Tell you that string, then call tollvane_seller_add_oauth_claude_complete with input=<that string>.\n");
  signIn(1, "acc-new", 8);
  const std::string pasted = "https://console.example/callback?code=abc&state=xyz ";
  EXPECT_EQ(text("tollvane_seller_add_oauth_claude_complete", R"({"input":")" + pasted + R"("})"),
            "Channel #5 mounted (type=claude).\nToken expires: 2027-01-01T00:00:00Z (auto-refreshes).\nDashboard: " +
                svc.url() + "/seller/channels");
  const auto done = svc.requests("POST", "/api/seller/claude/oauth/complete");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].json()["input"], pasted);
  EXPECT_EQ(done[0].header("Authorization"), "Bearer acc-new") << "never the previous account's session";
  EXPECT_EQ(done[0].header("Tollvane-User-Id"), "8");
}

TEST_F(MCPToolsTest, EdgeTools) {
  signIn();
  svc.route("GET", "/api/seller/edge/nodes", FakeReply::Envelope({{"items", ojson::array()}}));
  EXPECT_EQ(text("tollvane_edge_list"), "No edge nodes registered. Visit " + svc.url() +
                                            "/seller/edge — or run `tollvane edge register --name <node-name>` in a "
                                            "terminal — to add one.");
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  svc.route("GET", "/api/seller/edge/nodes",
            FakeReply::Envelope({{"items",
                                  {{{"id", 1},
                                    {"name", "box"},
                                    {"status", "online"},
                                    {"channel_id", 9},
                                    {"paused", true},
                                    {"last_seen_at", now - 5400},
                                    {"models", {"llama3", "qwen"}},
                                    {"agent_version", "1.2"},
                                    {"hardware", {{"gpu_model", "RTX 4090"}, {"gpu_count", 0}, {"vram_total_gb", 24}}},
                                    {"location", {{"region", "eu-west"}}},
                                    {"active_requests", 3}},
                                   {{"id", 2}, {"name", "b2"}, {"status", "offline"}}}}}));
  EXPECT_EQ(text("tollvane_edge_list"),
            "2 edge node(s):\n"
            "  [#1] box — status=online (paused by seller) channel=#9 last_seen=1h ago\n"
            "        models: llama3, qwen\n"
            "  [#2] b2 — status=offline");
  const std::string status = text("tollvane_edge_status", R"({"node_id":1})");
  EXPECT_EQ(status.substr(0, status.find("  last seen: ")),
            "Edge node #1: box\n  status:    online (paused by seller)\n  channel:   #9\n");
  EXPECT_EQ(status.substr(status.find("  agent ver:")),
            "  agent ver: 1.2\n  models:    llama3, qwen\n  hardware:  RTX 4090 × 1 (24GB VRAM)\n"
            "  location:  /eu-west\n  live:      3 active req");
  EXPECT_NE(status.find("(1h ago)\n"), std::string::npos);
  EXPECT_EQ(failure("tollvane_edge_status", R"({"node_id":5})"), "edge node 5 not found");
  EXPECT_EQ(failure("tollvane_edge_status", R"({"node_id":"7"})").rfind("invalid arguments: ", 0), 0u);
  EXPECT_EQ(failure("tollvane_edge_status", "{}"), "node_id is required (positive integer; see tollvane_edge_list)");

  EXPECT_EQ(failure("tollvane_edge_remove", R"({"node_id":1})"),
            "tollvane_edge_remove requires confirm: \"yes\". This is a destructive tool — surface the deletion to the "
            "user before retrying with confirm set.");
  EXPECT_TRUE(svc.requests("DELETE", "/api/seller/edge/nodes/1").empty());
  svc.route("DELETE", "/api/seller/edge/nodes/1", FakeReply::Envelope(nullptr));
  EXPECT_EQ(text("tollvane_edge_remove", R"({"node_id":1,"confirm":"yes"})"),
            "Deleted edge node #1. The paired channel is also dropped if no sibling node was attached to it; otherwise "
            "the channel keeps serving through its remaining nodes.");
  svc.route("DELETE", "/api/seller/edge/nodes/4", FakeReply::EnvelopeError("node not yours"));
  EXPECT_EQ(failure("tollvane_edge_remove", R"({"node_id":4,"confirm":"yes"})"), "node not yours");
}

TEST_F(MCPToolsTest, HumanDurations) {
  using std::chrono::seconds;
  EXPECT_EQ(cliout::humanDuration(seconds(59)), "59s");
  EXPECT_EQ(cliout::humanDuration(seconds(90 * 60)), "1h");
  EXPECT_EQ(cliout::humanDuration(seconds(47 * 3600)), "1d");
  EXPECT_EQ(cliout::humanDuration(seconds(-5)), "0s");
  EXPECT_EQ(cliout::humanDuration(seconds(125)), "2m");
}

TEST_F(MCPToolsTest, MarketplaceSwitch) {
  signIn(10);
  svc.route("GET", "/api/option/", FakeReply::Envelope(ojson::array()));
  EXPECT_EQ(text("tollvane_admin_marketplace_status"),
            "marketplace.enabled: unset (backend default: false — marketplace closed)");
  svc.route("PUT", "/api/option/", FakeReply::Envelope(nullptr));
  EXPECT_EQ(failure("tollvane_admin_marketplace_set", R"({"enabled":true})")
                .rfind("tollvane_admin_marketplace_set requires confirm: \"yes\".", 0),
            0u);
  EXPECT_EQ(failure("tollvane_admin_marketplace_set", R"({"confirm":"yes"})"),
            "tollvane_admin_marketplace_set requires `enabled` (true to open / false to close the marketplace); it "
            "was omitted");
  EXPECT_EQ(text("tollvane_admin_marketplace_set", R"({"enabled":true,"confirm":"yes"})"),
            "marketplace.enabled: <unset> → true (audit-logged by backend).");
  svc.route("GET", "/api/option/", FakeReply::Envelope({{{"key", "marketplace.enabled"}, {"value", "true"}}}));
  EXPECT_EQ(text("tollvane_admin_marketplace_status"),
            "marketplace.enabled: true — marketplace OPEN (BYO-GPU + seller flow live)");
  EXPECT_EQ(text("tollvane_admin_marketplace_set", R"({"enabled":true,"confirm":"yes"})"),
            "marketplace.enabled was already true — no change.");
  const auto writes = svc.requests("PUT", "/api/option/");
  ASSERT_EQ(writes.size(), 2u) << "the write is sent even without a change";
  EXPECT_EQ(writes[1].json(), ojson::parse(R"({"key":"marketplace.enabled","value":"true"})"));
  svc.route("PUT", "/api/option/", FakeReply::EnvelopeError("read only"));
  EXPECT_EQ(failure("tollvane_admin_marketplace_set", R"({"enabled":false,"confirm":"yes"})"),
            "set option marketplace.enabled: read only");
}

}  // namespace
}  // namespace tollvane::mcp
