// The marketplace endpoints against the fake service: each request's method,
// target and body, the optional members of the submissions, the id checks
// made before any request, and the service's refusal as the error text.
#include "sdk/api/market.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/fake_service.h"

namespace tollvane::api {
namespace {

using testsupport::FakeReply;
using testsupport::FakeService;

class MarketEndpoints : public ::testing::Test {
 protected:
  Client client(std::string token = "tok") { return Client::New(svc_.url(), std::move(token), {}); }
  FakeService svc_;
  base::Context ctx_;
};

const ojson kDemand = {{"id", 7},
                       {"user_id", 3},
                       {"title", "GPU"},
                       {"model_name", "m"},
                       {"max_price_per_m_token_usd_quota", 1500000},
                       {"require_oauth", true},
                       {"state", "open"}};
const ojson kDispute = {{"id", 9}, {"opener_user_id", 3}, {"counterparty_user_id", 4}, {"state", "open"}};

TEST_F(MarketEndpoints, EachCallSendsItsRequest) {
  const ojson page = {{"items", ojson::array({kDemand})}, {"total", 31}};
  svc_.route("GET", "/api/demand", FakeReply::Envelope(page));
  svc_.route("GET", "/api/demand/self", FakeReply::Envelope(page));
  svc_.route("GET", "/api/demand/7", FakeReply::Envelope(kDemand));
  svc_.route("POST", "/api/demand", FakeReply::Envelope(kDemand));
  svc_.route("POST", "/api/demand/7/cancel", FakeReply::Envelope(nullptr));
  svc_.route("DELETE", "/api/demand/7", FakeReply::Envelope(nullptr));
  svc_.route("POST", "/api/dispute", FakeReply::Envelope(kDispute));
  svc_.route("GET", "/api/dispute/self", FakeReply::Envelope({{"items", ojson::array({kDispute})}, {"total", 1}}));
  svc_.route("GET", "/api/dispute/9", FakeReply::Envelope(kDispute));
  svc_.route("POST", "/api/abuse-report", FakeReply::Envelope(nullptr));

  Client c = client();
  struct Case {
    const char* name;
    std::function<base::Error()> call;
    std::string method, target, body;
  };
  DemandSubmit minimal{.Title = "t", .ModelName = "m", .MaxPricePerMTokenUSD = 2.5, .MonthlyTokenEstimate = 1000};
  DemandSubmit full = minimal;
  full.TermDescription = "net 30";
  full.RequireOAuth = true;
  full.MinHealthBP = 9000;
  full.MaxLatencyMs = 800;
  full.Description = "d";
  full.ExpiresAt = 1900000000;
  const std::vector<Case> cases = {
      {"public demands",
       [&] {
         auto r = ListPublicDemands(c, ctx_, "open", 2, 20);
         if (r.ok()) {
           EXPECT_EQ(r->Total, 31);
           EXPECT_EQ(r->Items.at(0).MaxPricePerMTokenUSDQuota, 1500000);
           EXPECT_TRUE(r->Items.at(0).RequireOAuth);
         }
         return r.ok() ? base::Error() : r.error();
       },
       "GET", "/api/demand?p=2&page_size=20&state=open", ""},
      {"public demands, nothing set", [&] { return ListPublicDemands(c, ctx_, "", 0, 0).error(); }, "GET",
       "/api/demand", ""},
      {"my demands", [&] { return ListMyDemands(c, ctx_, 1, 0).error(); }, "GET", "/api/demand/self?p=1", ""},
      {"get demand", [&] { return GetDemand(c, ctx_, 7).error(); }, "GET", "/api/demand/7", ""},
      {"submit demand, minimal", [&] { return SubmitDemand(c, ctx_, minimal).error(); }, "POST", "/api/demand",
       R"({"title":"t","model_name":"m","max_price_per_m_token_usd":2.5,"monthly_token_estimate":1000})"},
      {"submit demand, full", [&] { return SubmitDemand(c, ctx_, full).error(); }, "POST", "/api/demand",
       R"({"title":"t","model_name":"m","max_price_per_m_token_usd":2.5,"monthly_token_estimate":1000,)"
       R"("term_description":"net 30","require_oauth":true,"min_health_bp":9000,"max_latency_ms":800,)"
       R"("description":"d","expires_at":1900000000})"},
      {"cancel demand", [&] { return CancelDemand(c, ctx_, 7); }, "POST", "/api/demand/7/cancel", ""},
      {"delete demand", [&] { return DeleteDemand(c, ctx_, 7); }, "DELETE", "/api/demand/7", ""},
      {"submit dispute",
       [&] {
         return SubmitDispute(c, ctx_,
                              {.CounterpartyUserID = 4,
                               .Type = "refund",
                               .TargetKind = "order",
                               .TargetID = "o-1",
                               .Description = "never delivered"})
             .error();
       },
       "POST", "/api/dispute",
       R"({"counterparty_user_id":4,"type":"refund","target_kind":"order","target_id":"o-1","description":"never delivered"})"},
      {"submit dispute with amount",
       [&] { return SubmitDispute(c, ctx_, {.CounterpartyUserID = 4, .AmountQuota = 50}).error(); }, "POST",
       "/api/dispute",
       R"({"counterparty_user_id":4,"type":"","target_kind":"","target_id":"","amount_quota":50,"description":""})"},
      {"my disputes", [&] { return ListMyDisputes(c, ctx_, 0, 50).error(); }, "GET", "/api/dispute/self?page_size=50",
       ""},
      {"get dispute", [&] { return GetDispute(c, ctx_, 9).error(); }, "GET", "/api/dispute/9", ""},
      {"abuse report, minimal",
       [&] {
         return SubmitAbuseReport(
             c, ctx_, {.ReporterEmail = "a@b.c", .Category = "spam", .TargetType = "channel", .Description = "x"});
       },
       "POST", "/api/abuse-report",
       R"({"reporter_email":"a@b.c","category":"spam","target_type":"channel","description":"x"})"},
      {"abuse report, full",
       [&] {
         return SubmitAbuseReport(c, ctx_,
                                  {.ReporterEmail = "a@b.c",
                                   .Category = "spam",
                                   .TargetType = "channel",
                                   .TargetID = "12",
                                   .Description = "x",
                                   .EvidenceURL = "https://e.example/1"});
       },
       "POST", "/api/abuse-report",
       R"({"reporter_email":"a@b.c","category":"spam","target_type":"channel","target_id":"12","description":"x",)"
       R"("evidence_url":"https://e.example/1"})"},
  };
  for (const Case& k : cases) {
    svc_.clearRequests();
    base::Error err = k.call();
    EXPECT_FALSE(err) << k.name << ": " << err.message();
    auto last = svc_.lastRequest();
    ASSERT_TRUE(last) << k.name;
    EXPECT_EQ(last->method, k.method) << k.name;
    EXPECT_EQ(last->target, k.target) << k.name;
    EXPECT_EQ(last->body, k.body) << k.name;
    EXPECT_EQ(last->header("Authorization"), "Bearer tok") << k.name;
  }
}

TEST_F(MarketEndpoints, InvalidIdsAreRefusedBeforeAnyRequest) {
  Client c = client();
  EXPECT_EQ(GetDemand(c, ctx_, 0).error().message(), "get demand: invalid id 0");
  EXPECT_EQ(CancelDemand(c, ctx_, -3).message(), "cancel demand: invalid id -3");
  EXPECT_EQ(DeleteDemand(c, ctx_, 0).message(), "delete demand: invalid id 0");
  EXPECT_EQ(GetDispute(c, ctx_, -1).error().message(), "get dispute: invalid id -1");
  EXPECT_TRUE(svc_.requests().empty());
}

TEST_F(MarketEndpoints, RefusalsCarryTheServiceMessageAndAnonymousReportsSendNoToken) {
  svc_.route("POST", "/api/demand/7/cancel", FakeReply::EnvelopeError("demand already closed"));
  EXPECT_EQ(CancelDemand(client(), ctx_, 7).message(), "demand already closed");
  svc_.route("POST", "/api/abuse-report", FakeReply::Envelope(nullptr));
  EXPECT_FALSE(SubmitAbuseReport(client(""), ctx_, {.ReporterEmail = "a@b.c", .Description = "x"}));
  EXPECT_FALSE(svc_.lastRequest()->headers.has("Authorization"));
}

}  // namespace
}  // namespace tollvane::api
