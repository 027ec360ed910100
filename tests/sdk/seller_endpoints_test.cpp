// The seller endpoints against the fake service: each call's request and
// body, the checks made before any request, the Codex device poll states and
// its loop (waits, slow-down, tolerated failures), and the loopback flows.
#include <gtest/gtest.h>

#include <functional>

#include "sdk/api/seller.h"
#include "tests/support/fake_service.h"

namespace tollvane::api {
namespace {

using testsupport::FakeReply;
using testsupport::FakeService;
using testsupport::inTurn;

class SellerEndpoints : public ::testing::Test {
 protected:
  Client client() { return Client::New(svc.url(), "tok", {}); }
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (const auto& r : svc.requests()) out.push_back(r.method + " " + r.target + " " + r.body);
    svc.clearRequests();
    return out;
  }
  FakeService svc;
  base::Context ctx;
};

TEST_F(SellerEndpoints, EachCallSendsItsRequest) {
  svc.route("PUT", "/api/seller/channel/5", FakeReply::Envelope(nullptr));
  svc.route("DELETE", "/api/seller/channel/5", FakeReply::Envelope(nullptr));
  svc.route("GET", "/api/user/seller_sales",
            FakeReply::Envelope({{"items",
                                  {{{"created_at", 1769817900},
                                    {"model_name", "gpt-4o"},
                                    {"prompt_tokens", 10},
                                    {"completion_tokens", 20},
                                    {"buyer_charge", 300},
                                    {"seller_take", 240},
                                    {"buyer_anon", "b#1"}}}},
                                 {"total", 41}}));
  svc.route("POST", "/api/channel/5/codex/refresh",
            FakeReply::Envelope({{"channel_id", 5}, {"channel_type", "codex"}, {"email", "a@b"}}));
  svc.route("POST", "/api/seller/gemini/oauth/start",
            FakeReply::Envelope({{"authorize_url", "https://g.example/a"}, {"state", "st"}}));
  svc.route("POST", "/api/seller/antigravity/oauth/complete",
            FakeReply::Envelope({{"channel", {{"id", 8}}}, {"expires_at", "2026-02-01"}, {"last_refresh", "now"}}));
  Client c = client();

  SellerChannelUpdate u;
  u.Name = "n";
  u.Models = "";
  u.Remark = "";
  u.TestModel = "t";
  u.Status = 7;
  ASSERT_FALSE(UpdateSellerChannel(c, ctx, 5, u));
  ASSERT_FALSE(DeleteSellerChannel(c, ctx, 5));
  auto page = GetSellerSales(c, ctx, 2, 0);
  ASSERT_TRUE(page.ok()) << page.error().message();
  EXPECT_EQ(page->Total, 41);
  ASSERT_EQ(page->Items.size(), 1u);
  EXPECT_EQ(page->Items[0].SellerTake, 240);
  EXPECT_EQ(page->Items[0].BuyerAnon, "b#1");
  ASSERT_TRUE(GetSellerSales(c, ctx, 0, 20).ok());
  auto refreshed = RefreshChannelCredential(c, ctx, 5, "codex");
  ASSERT_TRUE(refreshed.ok());
  EXPECT_EQ(refreshed->Email, "a@b");
  auto start = StartSellerGeminiOAuth(c, ctx, "N", "m1,m2", "http://127.0.0.1:9/callback");
  ASSERT_TRUE(start.ok());
  EXPECT_EQ(start->State, "st");
  auto done = CompleteSellerAntigravityOAuth(c, ctx, "code", "st");
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(done->ChannelID, 8);
  EXPECT_EQ(done->ExpiresAt, "2026-02-01");
  EXPECT_EQ(
      sent(),
      (std::vector<std::string>{
          R"(PUT /api/seller/channel/5 {"name":"n","models":"","test_model":"t","status":7})",
          "DELETE /api/seller/channel/5 ", "GET /api/user/seller_sales?page=2 ",
          "GET /api/user/seller_sales?page_size=20 ", "POST /api/channel/5/codex/refresh ",
          R"(POST /api/seller/gemini/oauth/start {"models":"m1,m2","name":"N","redirect_uri":"http://127.0.0.1:9/callback"})",
          R"(POST /api/seller/antigravity/oauth/complete {"code":"code","state":"st"})"}));
}

TEST_F(SellerEndpoints, ChecksComeBeforeAnyRequest) {
  Client c = client();
  struct Case {
    std::function<base::Error()> call;
    std::string text;
  };
  for (const Case& k : std::vector<Case>{
           {[&] { return UpdateSellerChannel(c, ctx, 0, {}); }, "update seller channel: invalid id 0"},
           {[&] { return DeleteSellerChannel(c, ctx, -2); }, "delete seller channel: invalid id -2"},
           // The kind is checked first, and exactly.
           {[&] { return RefreshChannelCredential(c, ctx, 0, "Codex").error(); },
            "refresh credential: unknown kind \"Codex\" (want codex/claude/gemini)"},
           {[&] { return RefreshChannelCredential(c, ctx, 0, "gemini").error(); },
            "refresh credential: invalid channel id 0"},
       }) {
    EXPECT_EQ(k.call().message(), k.text);
  }
  EXPECT_TRUE(svc.requests().empty());
}

// Records every wait instead of sleeping.
struct LinkWaits {
  std::vector<std::int64_t> seconds;
  PollTiming timing() {
    PollTiming t;
    t.wait = [this](const base::Context& c, std::chrono::seconds d) {
      seconds.push_back(d.count());
      return c.err();
    };
    return t;
  }
};

FakeReply refused(const std::string& code) { return FakeReply::EnvelopeError("msg " + code, code); }
FakeReply accountLinked() {
  return FakeReply::Envelope({{"channel", {{"id", 31}}}, {"email", "u@x"}, {"account_id", "acc-1"}});
}
// A connection closed without a reply: a failure the loop tolerates.
FakeReply dropped() {
  FakeReply r;
  r.drop = true;
  return r;
}

TEST_F(SellerEndpoints, CodexPollEndsAsTheServiceSays) {
  struct Case {
    std::string name;
    std::int64_t interval;
    std::vector<FakeReply> replies;
    std::vector<std::int64_t> waits;
    std::string error;  // empty: authorized
  };
  for (const Case& c : std::vector<Case>{
           {"pending then slow downs then success",
            0,
            {refused("pending"), refused("slow_down"), refused("slow_down"), refused("pending"), accountLinked()},
            {5, 5, 10, 15, 15},
            ""},
           {"expired", 2, {refused("pending"), refused("expired")}, {2, 2}, "device authorization expired"},
           {"denied", 3, {refused("denied")}, {3}, "device authorization denied"},
           {"401 at once", 1, {FakeReply::Text("no", 401)}, {1}, "tollvane api 401: no"},
           {"unknown codes are tolerated three times",
            1,
            {refused(""), refused("weird"), refused(""), refused("x")},
            {1, 1, 1, 1},
            "msg x"},
           {"a good poll resets the count",
            1,
            {dropped(), dropped(), dropped(), refused("pending"), dropped(), accountLinked()},
            {1, 1, 1, 1, 1, 1},
            ""},
       }) {
    SCOPED_TRACE(c.name);
    svc.route("POST", "/api/seller/codex/device/poll", inTurn(c.replies));
    svc.clearRequests();
    LinkWaits waits;
    auto r = PollSellerCodexUntilDone(client(), ctx, "flow-1", c.interval, waits.timing());
    EXPECT_EQ(waits.seconds, c.waits);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error().message();
      EXPECT_EQ(r->State, SellerCodexPollState::Authorized);
      EXPECT_EQ(r->ChannelID, 31);
      EXPECT_EQ(r->Email, "u@x");
      EXPECT_EQ(r->AccountID, "acc-1");
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message(), c.error);
    }
    for (const auto& req : svc.requests()) EXPECT_EQ(req.body, R"({"flow_id":"flow-1"})");
  }
}

TEST_F(SellerEndpoints, CodexPollEndsAreTheirOwnSentinels) {
  svc.route("POST", "/api/seller/codex/device/poll", refused("expired"));
  LinkWaits waits;
  auto r = PollSellerCodexUntilDone(client(), ctx, "f", 1, waits.timing());
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(base::is(r.error(), ErrSellerCodexExpired));
  EXPECT_FALSE(base::is(r.error(), ErrDeviceAuthExpired));
  svc.route("POST", "/api/seller/codex/device/poll", refused("denied"));
  r = PollSellerCodexUntilDone(client(), ctx, "f", 1, waits.timing());
  EXPECT_TRUE(base::is(r.error(), ErrSellerCodexDenied));
}

TEST_F(SellerEndpoints, CodexPollStopsWithTheContext) {
  svc.route("POST", "/api/seller/codex/device/poll", refused("pending"));
  std::stop_source stop;
  LinkWaits waits;
  PollTiming t = waits.timing();
  int polls = 0;
  t.wait = [&](const base::Context& c, std::chrono::seconds) {
    if (++polls == 3) stop.request_stop();
    return c.err();
  };
  auto r = PollSellerCodexUntilDone(client(), ctx.withStop(stop.get_token()), "f", 1, t);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(base::is(r.error(), base::ErrCanceled));
  EXPECT_EQ(svc.count("POST", "/api/seller/codex/device/poll"), 2u);
}

}  // namespace
}  // namespace tollvane::api
