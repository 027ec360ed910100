/*
 * Runs the SDK's account and relay calls against a fake HTTP service and checks both directions:
 * the request that went out and how the reply was read. A test sets a route's reply, makes a call
 * through a client pointed at the service, then compares the result or error, often with the last
 * recorded request. Replies come in several shapes, and the tests pin how each is judged:
 * enveloped data, the relay's plain model list, and replies with a success flag or a boolean code
 * of their own. Setting a route again replaces its earlier reply, which lets one test walk through
 * several outcomes. The query-building test needs no service.
 */
#include "sdk/api/account.h"

#include <gtest/gtest.h>

#include "tests/support/fake_service.h"

namespace tollvane::api {
namespace {

using testsupport::FakeReply;
using testsupport::FakeService;

// GoogleTest builds a new fixture object for each test, so routes and recorded requests do not
// carry over from one test to the next.
class AccountEndpoints : public ::testing::Test {
 protected:
  // Builds a new client on every call. The default token suits tests that do not look at the key;
  // those that check the Authorization header or depend on it pass their own.
  Client client(std::string token = "tok") { return Client::New(svc_.url(), std::move(token), {}); }
  FakeService svc_;
  base::Context ctx_;
};

// The expected strings are compared whole, so key order, escaping and left-out fields are all
// pinned. Keys come out alphabetically, which puts end_timestamp before start_timestamp whatever
// the order of assignment.
TEST(LogFilterQuery, SetParametersOnlyInSortedOrder) {
  struct Case {
    LogFilter f;
    std::string want;
  };
  LogFilter full;
  full.Type = 2;
  full.Start = 100;
  full.End = 200;
  // The space and the slash are here for the escaping: "my key" must become my+key, and "req/1"
  // must become req%2F1.
  full.TokenName = "my key";
  full.ModelName = "gpt-4o";
  full.Group = "auto";
  full.RequestID = "req/1";
  full.Page = 3;
  full.PageSize = 20;
  LogFilter paged;
  paged.Page = 2;
  paged.PageSize = 50;
  // Zero means unset for both fields, but they differ below zero: Type -1 is still sent, while
  // Page -1 is dropped, leaving just "?type=-1".
  LogFilter negative;
  negative.Type = -1;
  negative.Page = -1;
  for (const Case& c : std::vector<Case>{
           {LogFilter{}, ""},
           {paged, "?p=2&page_size=50"},
           {full,
            "?end_timestamp=200&group=auto&model_name=gpt-4o&p=3&page_size=20&request_id=req%2F1&start_timestamp=100&"
            "token_name=my+key&type=2"},
           {negative, "?type=-1"},
       }) {
    EXPECT_EQ(c.f.query(), c.want);
  }
}

// One filter is used for both the page read and the statistics read, to show that they build
// different queries from it. The target is checked straight after each call because lastRequest()
// moves on with the next one.
TEST_F(AccountEndpoints, LogReadsSendTheirQueries) {
  svc_.route("GET", "/api/log/self",
             FakeReply::Envelope(
                 {{"items", ojson::array({{{"id", 1}, {"model_name", "m"}, {"channel", 7}}})}, {"total", 41}}));
  svc_.route("GET", "/api/log/self/stat", FakeReply::Envelope({{"quota", 5}, {"rpm", 1.5}, {"tpm", 20}}));
  svc_.route("GET", "/api/log/self/model_summary",
             FakeReply::Envelope(ojson::array({{{"model_name", "a"}, {"count", 2}}})));
  svc_.route("GET", "/api/data/self", FakeReply::Envelope(nullptr));
  LogFilter f;
  f.Page = 2;
  f.PageSize = 50;
  f.ModelName = "m";
  auto page = ListUserLogs(client(), ctx_, f);
  ASSERT_TRUE(page.ok()) << page.error().message();
  EXPECT_EQ(page->Total, 41);
  ASSERT_EQ(page->Items.size(), 1u);
  EXPECT_EQ(page->Items[0].ChannelID, 7);
  EXPECT_EQ(svc_.lastRequest()->target, "/api/log/self?model_name=m&p=2&page_size=50");

  auto stat = SelfLogStat(client(), ctx_, f);
  ASSERT_TRUE(stat.ok());
  EXPECT_EQ(stat->RPM, 1.5);
  // The filter still holds Page 2 and PageSize 50, yet neither is sent: the statistics read keeps
  // the model name and leaves paging out.
  EXPECT_EQ(svc_.lastRequest()->target, "/api/log/self/stat?model_name=m");

  // A zero bound is left out, so start 10 and end 0 send start_timestamp alone. With both bounds
  // zero, as in the next read, the target has no question mark either.
  auto summary = UserLogModelSummary(client(), ctx_, 10, 0);
  ASSERT_TRUE(summary.ok());
  EXPECT_EQ(summary->at(0).Count, 2);
  EXPECT_EQ(svc_.lastRequest()->target, "/api/log/self/model_summary?start_timestamp=10");

  auto days = UserQuotaDates(client(), ctx_, 0, 0);
  ASSERT_TRUE(days.ok());
  EXPECT_TRUE(days->empty());  // absent data is an empty list
  EXPECT_EQ(svc_.lastRequest()->target, "/api/data/self");
}

// Four records are listed and two survive: the one with an empty id and the one without an id are
// skipped without failing the read. The ids-only call must give the same two in the same order.
TEST_F(AccountEndpoints, RelayCatalogueKeepsOrderDropsEmptyIdsAndUsesTheRelayKey) {
  svc_.setModels(
      {{{"id", "claude-sonnet"}, {"supported_endpoint_types", {"anthropic"}}, {"context_window", 200000}},
       {{"id", ""}, {"owned_by", "x"}},
       {{"owned_by", "no id"}},
       {{"id", "gpt-5"}, {"supported_endpoint_types", {"openai", "openai-response"}}, {"supports_thinking", true}}});
  auto models = RelayModelCatalog(client("sk-relay"), ctx_);
  ASSERT_TRUE(models.ok()) << models.error().message();
  ASSERT_EQ(models->size(), 2u);
  EXPECT_EQ((*models)[0].ID, "claude-sonnet");
  EXPECT_EQ((*models)[0].ContextWindow, 200000);
  EXPECT_EQ((*models)[1].SupportedEndpointTypes, (std::vector<std::string>{"openai", "openai-response"}));
  EXPECT_TRUE((*models)[1].SupportsThinking);
  EXPECT_EQ(svc_.lastRequest()->header("Authorization"), "Bearer sk-relay");
  auto ids = RelayModels(client("sk-relay"), ctx_);
  ASSERT_TRUE(ids.ok());
  EXPECT_EQ(*ids, (std::vector<std::string>{"claude-sonnet", "gpt-5"}));
}

// A missing list and a null one both count as absent, whereas an empty list is a real value. The
// difference must also survive writing the model back to JSON, where absent gives null and empty
// gives [].
TEST_F(AccountEndpoints, RelayCatalogueKeepsAnAbsentEndpointTypeListApartFromAnEmptyOne) {
  svc_.setModels({{{"id", "left-out"}},
                  {{"id", "null"}, {"supported_endpoint_types", nullptr}},
                  {{"id", "empty"}, {"supported_endpoint_types", ojson::array()}},
                  {{"id", "listed"}, {"supported_endpoint_types", {"openai"}}}});
  auto models = RelayModelCatalog(client("sk-relay"), ctx_);
  ASSERT_TRUE(models.ok()) << models.error().message();
  ASSERT_EQ(models->size(), 4u);
  // Each pair holds the expected endpointTypesAbsent() and the expected JSON value, in the order
  // of the models above.
  const std::vector<std::pair<bool, ojson>> want{
      {true, nullptr}, {true, nullptr}, {false, ojson::array()}, {false, ojson::array({"openai"})}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    const auto& m = (*models)[i];
    EXPECT_EQ(m.endpointTypesAbsent(), want[i].first) << m.ID;
    EXPECT_EQ(toJSON(m)["supported_endpoint_types"], want[i].second) << m.ID;
  }
}

// The four replies are a bare array, data holding an object, data holding a string, and JSON cut
// off in the middle. The status is no help in the last case, which is a 200, so the body has to be
// judged.
TEST_F(AccountEndpoints, RelayCatalogueRefusesMalformedReplies) {
  for (const FakeReply& reply : {FakeReply::JSON(ojson::array()), FakeReply::JSON({{"data", {{"id", 5}}}}),
                                 FakeReply::JSON({{"data", "none"}}), FakeReply::Text("{\"data\":[", 200)}) {
    svc_.route("GET", "/v1/models", reply);
    auto models = RelayModelCatalog(client(), ctx_);
    ASSERT_FALSE(models.ok()) << reply.body;
    // rfind with position 0 can match at the start alone, so this is a prefix test; the rest of
    // the message may vary with the reply.
    EXPECT_EQ(models.error().message().rfind("decode response: ", 0), 0u) << models.error().message();
  }
}

// The route is a function here, so the answer depends on the key in the request. An Error converts
// to true when it holds a failure, hence EXPECT_FALSE for the accepted key. A 401 must be told
// apart from a reply of the wrong shape.
TEST_F(AccountEndpoints, ProbeRelayTokenReportsRejectedKeysAsUnauthorized) {
  svc_.route("GET", "/v1/models", [](const testsupport::RecordedRequest& r) {
    return r.header("Authorization") == "Bearer good"
               ? FakeReply::JSON({{"object", "list"}, {"data", {{{"id", "gpt-5"}}}}})
               : FakeReply::JSON({{"error", {{"message", "bad key"}}}}, 401);
  });
  EXPECT_FALSE(ProbeRelayToken(client("good"), ctx_));
  base::Error err = ProbeRelayToken(client("bad"), ctx_);
  ASSERT_TRUE(err);
  EXPECT_TRUE(IsUnauthorized(err));
  EXPECT_FALSE(base::is(err, ErrUnexpectedReply));
}

// A 2xx that is not the relay's model list does not pass: something else
// answered in the relay's place.
TEST_F(AccountEndpoints, ProbeRelayTokenRefusesRepliesThatAreNoModelList) {
  struct Case {
    std::string label;
    FakeReply reply;
  };
  const std::vector<Case> cases = {
      {"a captive portal's page", FakeReply::Text("<!doctype html><title>Sign in to the Wi-Fi</title>")},
      {"nothing", FakeReply::Text("")},
      {"an array", FakeReply::JSON(ojson::array())},
      {"an object without data", FakeReply::JSON({{"status", "ok"}})},
      {"data that is no list", FakeReply::JSON({{"data", "none"}})},
      {"a list of other records", FakeReply::JSON({{"data", {{{"id", 5}}}}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    svc_.route("GET", "/v1/models", c.reply);
    base::Error err = ProbeRelayToken(client("good"), ctx_);
    ASSERT_TRUE(err);
    EXPECT_TRUE(base::is(err, ErrUnexpectedReply)) << err.message();
    EXPECT_FALSE(IsUnauthorized(err));
    EXPECT_EQ(err.message().rfind("decode response: ", 0), 0u) << err.message();
  }
  // An empty list is still a model list, so the key passes even though it has no models to offer.
  svc_.route("GET", "/v1/models", FakeReply::JSON({{"object", "list"}, {"data", ojson::array()}}));
  EXPECT_FALSE(ProbeRelayToken(client("good"), ctx_));
}

// A refusal keeps its type even when its message is empty, as the status reply shows, so callers
// can recognise it by type and not by text.
TEST_F(AccountEndpoints, SelfAndStatusRefusalsAreEnvelopeErrors) {
  svc_.route("GET", "/api/user/self", FakeReply::EnvelopeError("user banned"));
  svc_.route("GET", "/api/status", FakeReply::EnvelopeError(""));
  auto self = GetSelf(client(), ctx_);
  ASSERT_FALSE(self.ok());
  ASSERT_NE(base::as<EnvelopeError>(self.error()), nullptr);
  EXPECT_EQ(base::as<EnvelopeError>(self.error())->Message, "user banned");
  EXPECT_EQ(self.error().message(), "user banned");
  auto status = GetStatus(client(), ctx_);
  ASSERT_FALSE(status.ok());
  EXPECT_NE(base::as<EnvelopeError>(status.error()), nullptr);

  // The quota of 5000000000 is above the 32-bit limit of 4294967295, so it would not survive being
  // read into a 32-bit integer.
  svc_.route(
      "GET", "/api/user/self",
      FakeReply::Envelope({{"id", 3}, {"username", "al"}, {"quota", 5000000000LL}, {"role", 10}, {"setting", "{}"}}));
  self = GetSelf(client(), ctx_);
  ASSERT_TRUE(self.ok());
  EXPECT_EQ(self->Quota, 5000000000LL);
  EXPECT_EQ(self->Role, 10);
  // A wrongly typed member fails the read; nothing is half-read.
  svc_.route("GET", "/api/user/self", FakeReply::Envelope({{"id", "3"}}));
  self = GetSelf(client(), ctx_);
  ASSERT_FALSE(self.ok());
  EXPECT_EQ(self.error().message(), "decode response: json: cannot unmarshal string into field \"id\" of type int64");
}

// The byte E9 followed by a quote is not valid UTF-8. It is replaced by U+FFFD, whose UTF-8 bytes
// are EF BF BD, and the members after it are still read.
TEST_F(AccountEndpoints, SelfWithAStrayLatinOneByteIsStillRead) {
  svc_.route(
      "GET", "/api/user/self",
      FakeReply::Text("{\"success\":true,\"message\":\"\",\"data\":{\"id\":3,\"username\":\"Ren\xE9\",\"role\":1}}"));
  auto self = GetSelf(client(), ctx_);
  ASSERT_TRUE(self.ok()) << self.error().message();
  EXPECT_EQ(self->Username, "Ren\xEF\xBF\xBD");
  EXPECT_EQ(self->Role, 1);
}

// The reply says success false and is read all the same, so this call does not judge that flag as
// the envelope reads do. The two group maps are missing from the reply and come out empty.
TEST_F(AccountEndpoints, PricingIsAPlainObjectWithMapsNeverAbsent) {
  svc_.route(
      "GET", "/api/pricing",
      FakeReply::JSON({{"success", false}, {"data", ojson::array({{{"model_name", "m"}, {"model_ratio", 2.5}}})}}));
  auto p = GetPricing(client(), ctx_);
  ASSERT_TRUE(p.ok()) << p.error().message();
  ASSERT_EQ(p->Rows.size(), 1u);
  EXPECT_EQ(p->Rows[0].ModelRatio, 2.5);
  EXPECT_TRUE(p->GroupRatio.empty());
  EXPECT_TRUE(p->UsableGroup.empty());
  ojson row = toJSON(p->Rows[0]);
  EXPECT_FALSE(row.contains("vendor_id"));  // 0 and empty are left out
  EXPECT_FALSE(row.contains("owner_by"));
  // Once the value is no longer zero, the same row writes the member out.
  p->Rows[0].VendorID = 4;
  EXPECT_EQ(toJSON(p->Rows[0])["vendor_id"], 4);
}

// An empty err marks the case that must succeed. Among the refusals, a false code with no message
// gets a fixed text, and a reply with no code at all is refused with its own message.
TEST_F(AccountEndpoints, TokenUsageJudgesTheBooleanCode) {
  struct Case {
    ojson reply;
    std::string err;
  };
  for (const Case& c : std::vector<Case>{
           {{{"code", false}, {"message", ""}}, "token usage: request rejected"},
           {{{"code", false}, {"message", "key revoked"}}, "key revoked"},
           {{{"message", "x"}}, "x"},
           {{{"code", true}, {"data", {{"name", "k"}, {"total_used", 12}, {"model_limits", {{"a", true}}}}}}, ""},
       }) {
    svc_.route("GET", "/api/usage/token/", FakeReply::JSON(c.reply));
    auto u = GetTokenUsage(client(), ctx_);
    if (c.err.empty()) {
      ASSERT_TRUE(u.ok()) << u.error().message();
      EXPECT_EQ(u->TotalUsed, 12);
      EXPECT_TRUE(u->ModelLimits.at("a"));
    } else {
      ASSERT_FALSE(u.ok());
      EXPECT_EQ(u.error().message(), c.err);
    }
  }
}

// The bodies are compared as text, so the order of members matters. Empty contact and page_url are
// left out instead of being sent as empty strings.
TEST_F(AccountEndpoints, FeedbackBodyAndRefusals) {
  svc_.route("POST", "/api/user/feedback", FakeReply::JSON({{"success", true}}));
  ASSERT_FALSE(SubmitFeedback(client(), ctx_, FeedbackKind{"bug"}, "it broke", "", ""));
  EXPECT_EQ(svc_.lastRequest()->body, R"({"kind":"bug","content":"it broke"})");
  ASSERT_FALSE(SubmitFeedback(client(), ctx_, FeedbackKind{"other"}, "c", "me@x", "https://p"));
  EXPECT_EQ(svc_.lastRequest()->body, R"({"kind":"other","content":"c","contact":"me@x","page_url":"https://p"})");

  // This refusal has a code but no message: the error falls back to a fixed text, and the code
  // stays available through FeedbackError.
  svc_.route("POST", "/api/user/feedback", FakeReply::JSON({{"success", false}, {"code", "rate_limited"}}));
  base::Error err = SubmitFeedback(client(), ctx_, FeedbackKind{"bug"}, "x", "", "");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "feedback was not accepted");
  ASSERT_NE(base::as<FeedbackError>(err), nullptr);
  EXPECT_EQ(base::as<FeedbackError>(err)->Code, "rate_limited");

  // Kinds are matched exactly, including case, so "Bug" is not valid although "bug" is.
  for (auto [kind, valid] : std::vector<std::pair<std::string, bool>>{
           {"bug", true}, {"feature", true}, {"other", true}, {"Bug", false}, {"", false}, {"question", false}}) {
    EXPECT_EQ(FeedbackKind{kind}.Valid(), valid) << kind;
  }
}

// Three models are listed, but the one with an empty id and the one without an id are dropped,
// which leaves "a".
TEST_F(AccountEndpoints, SmallReads) {
  svc_.route("GET", "/api/user/models",
             FakeReply::Envelope(ojson::array({{{"id", "a"}, {"vendor", "v"}}, {{"id", ""}}, {{"vendor", "w"}}})));
  svc_.route("GET", "/api/perf-metrics/summary",
             FakeReply::Envelope({{"models", ojson::array({{{"model_name", "m"}, {"avg_tps", 31.5}}})}}));
  svc_.route("GET", "/api/upstream-status",
             FakeReply::Envelope(
                 {{"providers", ojson::array({{{"id", "openai"},
                                               {"components", ojson::array({{{"name", "API"}, {"status", "ok"}}})},
                                               {"fetched_at", 9}}})}}));
  svc_.route("POST", "/api/cli/jump-session",
             FakeReply::Envelope({{"session_id", "s1"}, {"verification_phrase", "blue fox"}, {"expires_in", 120}}));

  auto models = UserModels(client(), ctx_);
  ASSERT_TRUE(models.ok());
  ASSERT_EQ(models->size(), 1u);
  EXPECT_EQ(models->at(0).Vendor, "v");

  // Hours of zero or less send no query, so 0 and -3 give the same target.
  for (auto [hours, target] : std::vector<std::pair<int, std::string>>{{0, "/api/perf-metrics/summary"},
                                                                       {-3, "/api/perf-metrics/summary"},
                                                                       {24, "/api/perf-metrics/summary?hours=24"}}) {
    auto perf = GetPerfSummary(client(), ctx_, hours);
    ASSERT_TRUE(perf.ok());
    EXPECT_EQ(perf->at(0).AvgTps, 31.5);
    EXPECT_EQ(svc_.lastRequest()->target, target);
  }

  auto up = GetUpstreamStatus(client(), ctx_);
  ASSERT_TRUE(up.ok());
  EXPECT_EQ(up->at(0).Components.at(0).Status, "ok");

  auto jump = CreateJumpSession(client(), ctx_);
  ASSERT_TRUE(jump.ok());
  EXPECT_EQ(jump->VerificationPhrase, "blue fox");
  EXPECT_EQ(jump->ExpiresIn, 120);
  // The session is created by a POST that carries no body.
  EXPECT_TRUE(svc_.lastRequest()->body.empty());

  svc_.route("POST", "/api/cli/jump-session", FakeReply::EnvelopeError("not allowed"));
  jump = CreateJumpSession(client(), ctx_);
  ASSERT_FALSE(jump.ok());
  EXPECT_EQ(jump.error().message(), "not allowed");
}

}  // namespace
}  // namespace tollvane::api
