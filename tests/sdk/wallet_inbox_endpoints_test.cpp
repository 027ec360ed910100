// The wallet, subscription, check-in, inbox and agent-session endpoints: the
// exact requests, the decoded records and the checks made before any request.
#include <gtest/gtest.h>

#include <functional>

#include "sdk/api/agent_session.h"
#include "sdk/api/checkin.h"
#include "sdk/api/inbox.h"
#include "sdk/api/subscription.h"
#include "sdk/api/wallet.h"
#include "tests/support/fake_service.h"

namespace tollvane::api {
namespace {

using testsupport::FakeReply;
using testsupport::FakeService;

// Each test gets its own fake service and context, so routes and recorded requests do not carry
// over from one test to another.
class WalletInboxEndpoints : public ::testing::Test {
 protected:
  Client client() { return Client::New(svc_.url(), "tok", {}); }
  // The target and body of the one request sent.
  std::pair<std::string, std::string> only() {
    auto r = svc_.requests();
    EXPECT_EQ(r.size(), 1u);
    // Clearing here lets the next call be checked alone; otherwise its request would be counted
    // together with this one.
    svc_.clearRequests();
    // EXPECT_EQ does not stop the test, so a call that sent nothing would otherwise index an empty
    // vector below.
    if (r.empty()) return {};
    return {r[0].method + " " + r[0].target, r[0].body};
  }
  FakeService svc_;
  base::Context ctx_;
};

// Reduces a Result of any type to its error, so that calls returning different records, and those
// returning a plain Error, fit in one table of std::function.
template <class T>
base::Error errorIn(const base::Result<T>& r) {
  return r.error();
}

TEST_F(WalletInboxEndpoints, ChecksFailBeforeAnyRequest) {
  const Client c = client();
  // The calls are wrapped in lambdas so that they run in the loop below. Where two arguments are
  // bad, the expected message fixes which check comes first: the thread id before the empty body,
  // and the org id before the session id. A session id of blanks counts as empty.
  const std::vector<std::pair<std::function<base::Error()>, std::string>> cases = {
      {[&] { return errorIn(Redeem(c, ctx_, "")); }, "redeem: empty key"},
      {[&] { return MarkNotificationRead(c, ctx_, 0); }, "mark read: invalid id 0"},
      {[&] { return MarkDMRead(c, ctx_, -1); }, "mark read: invalid thread id -1"},
      {[&] { return errorIn(OpenDMThread(c, ctx_, 0)); }, "open thread: invalid user id 0"},
      {[&] { return errorIn(ListDMMessages(c, ctx_, 0, 0, 0)); }, "list messages: invalid thread id 0"},
      {[&] { return errorIn(SendDMMessage(c, ctx_, 0, "")); }, "send: invalid thread id 0"},
      {[&] { return errorIn(SendDMMessage(c, ctx_, 3, "")); }, "send: empty body"},
      {[&] { return errorIn(ListAgentSessions(c, ctx_, {.OrgID = -1})); }, "agent session org id cannot be negative"},
      {[&] { return errorIn(GetAgentSession(c, ctx_, "  ", 0)); }, "agent session id is empty"},
      {[&] { return errorIn(GetAgentSession(c, ctx_, "  ", -2)); }, "agent session org id cannot be negative"},
      {[&] { return DeleteAgentSession(c, ctx_, "", 0); }, "agent session id is empty"},
  };
  for (const auto& [call, want] : cases) EXPECT_EQ(call().message(), want);
  // No route is set up in this test; the empty request list is the proof that the checks ran
  // before anything was sent.
  EXPECT_TRUE(svc_.requests().empty());
}

TEST_F(WalletInboxEndpoints, Requests) {
  const Client c = client();
  // One catch-all reply with null data is enough, because the cases below look at what was sent
  // and not at what was decoded.
  svc_.routePrefix("*", "/api/", [](const auto&) { return FakeReply::Envelope(nullptr); });
  struct Case {
    std::function<base::Error()> call;
    std::string target, body;
  };
  // Targets and bodies are compared as exact strings, so the order of query parameters and JSON
  // keys matters. Zero, false and empty optional arguments are left out of the query: (0, 0, "")
  // gives none, while (2, 20, "a b") gives keyword, p and page_size, with the space as a plus.
  // Body fields are sent even when empty or zero, as with the date and alert_threshold. The
  // session id " a/b " is trimmed and its slash encoded, which keeps it a single path segment.
  const std::vector<Case> cases = {
      {[&] { return errorIn(GetTopupInfo(c, ctx_)); }, "GET /api/user/topup/info", ""},
      {[&] { return errorIn(ListUserTopups(c, ctx_, 0, 0, "")); }, "GET /api/user/topup/self", ""},
      {[&] { return errorIn(ListUserTopups(c, ctx_, 2, 20, "a b")); },
       "GET /api/user/topup/self?keyword=a+b&p=2&page_size=20", ""},
      {[&] { return errorIn(GetSubscriptionPlans(c, ctx_)); }, "GET /api/subscription/plans", ""},
      {[&] { return errorIn(GetSubscriptionSelf(c, ctx_)); }, "GET /api/subscription/self", ""},
      {[&] { return UpdateSubscriptionPreference(c, ctx_, ""); }, "PUT /api/subscription/self/preference",
       R"({"billing_preference":""})"},
      {[&] { return errorIn(GetCheckinStatus(c, ctx_, "")); }, "GET /api/user/checkin", ""},
      {[&] { return errorIn(GetCheckinStatus(c, ctx_, "2026-08")); }, "GET /api/user/checkin?month=2026-08", ""},
      {[&] { return errorIn(DoCheckin(c, ctx_)); }, "POST /api/user/checkin", ""},
      {[&] { return errorIn(DoCheckinMakeup(c, ctx_, "")); }, "POST /api/user/checkin/makeup", R"({"date":""})"},
      {[&] { return errorIn(ListNotifications(c, ctx_, false, 0, 0)); }, "GET /api/notification", ""},
      {[&] { return errorIn(ListNotifications(c, ctx_, true, 3, 0)); }, "GET /api/notification?p=3&unread=1", ""},
      {[&] { return MarkNotificationRead(c, ctx_, 8); }, "POST /api/notification/8/read", ""},
      {[&] { return errorIn(ListDMThreads(c, ctx_, 1, 5)); }, "GET /api/dm/thread?p=1&page_size=5", ""},
      {[&] { return errorIn(ListDMContacts(c, ctx_)); }, "GET /api/dm/contacts", ""},
      {[&] { return errorIn(OpenDMThread(c, ctx_, 4)); }, "POST /api/dm/thread", R"({"peer_user_id":4})"},
      {[&] { return errorIn(ListDMMessages(c, ctx_, 2, 0, 0)); }, "GET /api/dm/thread/2/messages", ""},
      {[&] { return errorIn(ListDMMessages(c, ctx_, 2, 41, 0)); }, "GET /api/dm/thread/2/messages?after=41", ""},
      {[&] { return errorIn(SendDMMessage(c, ctx_, 2, "hi")); }, "POST /api/dm/thread/2/messages", R"({"body":"hi"})"},
      {[&] { return MarkDMRead(c, ctx_, 2); }, "POST /api/dm/thread/2/read", ""},
      {[&] { return errorIn(ListAgentSessions(c, ctx_, {})); }, "GET /api/user/agent-sessions?include_policy=true", ""},
      {[&] { return errorIn(ListAgentSessions(c, ctx_, {.Page = 2, .OrgID = 3, .Model = "m"})); },
       "GET /api/user/agent-sessions?include_policy=true&model=m&org_id=3&page=2", ""},
      {[&] { return errorIn(GetAgentSession(c, ctx_, " a/b ", 0)); },
       "GET /api/user/agent-sessions/a%2Fb?include_policy=true", ""},
      {[&] {
         return errorIn(UpdateAgentSessionPolicy(c, ctx_, "s1", {5, 0}, 0));
       },
       "PUT /api/user/agent-sessions/s1/policy", R"({"ceiling_quota":5,"alert_threshold":0})"},
  };
  for (const auto& cs : cases) {
    (void)cs.call();  // only the request the call sent is checked here
    // Also empties the request list, so each round must find exactly one request.
    auto [target, body] = only();
    EXPECT_EQ(target, cs.target);
    EXPECT_EQ(body, cs.body) << cs.target;
  }
  // Deleting needs a real answer, since the client reads the deleted flag; null data would not do
  // here.
  svc_.route("DELETE", "/api/user/agent-sessions/s1", FakeReply::Envelope({{"deleted", true}}));
  // An Error that tests false means success.
  EXPECT_FALSE(DeleteAgentSession(c, ctx_, "s1", 3));
  EXPECT_EQ(only().first, "DELETE /api/user/agent-sessions/s1?org_id=3");
  svc_.route("DELETE", "/api/user/agent-sessions/s1", FakeReply::Envelope({{"deleted", false}}));
  // A successful reply is not enough: with deleted false the call must still report an error.
  EXPECT_EQ(DeleteAgentSession(c, ctx_, "s1", 0).message(), "agent session delete was not confirmed");
}

TEST_F(WalletInboxEndpoints, Records) {
  const Client c = client();
  // The amounts mix a whole number and a fraction on purpose, as both must decode to double. The
  // discounts are keyed by the amount as a string.
  svc_.route("GET", "/api/user/topup/info",
             FakeReply::Envelope({{"enable_rodiz_topup", true},
                                  {"min_topup", 5},
                                  {"pay_methods", {{{"name", "Card"}, {"type", "stripe"}}}},
                                  {"amount_options", {10, 20.5}},
                                  {"discount", {{"100", 0.95}}},
                                  {"topup_link", "https://pay"}}));
  auto info = GetTopupInfo(c, ctx_);
  // ASSERT stops the test here on a failed decode, before the record is dereferenced below.
  ASSERT_TRUE(info.ok()) << info.error().message();
  EXPECT_TRUE(info->EnableRodizTopup);
  EXPECT_EQ(info->PayMethods.at(0).at("type"), "stripe");
  EXPECT_EQ(info->AmountOptions, (std::vector<double>{10, 20.5}));
  EXPECT_EQ(info->Discount.at("100"), 0.95);

  // The data of this reply is a bare number, not an object, and it is returned as it is.
  svc_.route("POST", "/api/user/topup", FakeReply::Envelope(500000));
  EXPECT_EQ(*Redeem(c, ctx_, "k-1"), 500000);
  EXPECT_EQ(svc_.lastRequest()->body, R"({"key":"k-1"})");
  // Setting the same route again replaces the earlier reply. The service's own message has to
  // reach the caller unchanged.
  svc_.route("POST", "/api/user/topup", FakeReply::EnvelopeError("key already used"));
  EXPECT_EQ(Redeem(c, ctx_, "k-1").error().message(), "key already used");

  // An empty list and null must both decode to an empty vector, not to an error.
  for (const ojson& data : {ojson::array(), ojson(nullptr)}) {
    svc_.route("GET", "/api/subscription/plans", FakeReply::Envelope(data));
    EXPECT_TRUE(GetSubscriptionPlans(c, ctx_)->empty());
  }
  // Each list item wraps its plan in an object. The second wrapper is empty and still has to yield
  // an entry, so two items in give two plans out, the last with the default ID 0.
  svc_.route("GET", "/api/subscription/plans",
             FakeReply::Envelope({{{"plan", {{"id", 2}, {"title", "Pro"}, {"price_amount", 9.9}}}}, ojson::object()}));
  auto plans = GetSubscriptionPlans(c, ctx_);
  ASSERT_EQ(plans->size(), 2u);
  EXPECT_EQ((*plans)[0].Title, "Pro");
  EXPECT_EQ((*plans)[1].ID, 0) << "a wrapper without a plan gives an empty plan";

  // This reply and the next hold a single counter in an object, and the call returns just the
  // number.
  svc_.route("GET", "/api/notification/unread-count", FakeReply::Envelope({{"unread", 4}}));
  EXPECT_EQ(*NotificationUnreadCount(c, ctx_), 4);
  svc_.route("POST", "/api/notification/read-all", FakeReply::Envelope({{"flipped", 2}}));
  EXPECT_EQ(*MarkAllNotificationsRead(c, ctx_), 2);
  // A string where a number belongs must fail with the field's name in the message, not decode to
  // zero.
  svc_.route("GET", "/api/dm/unread-count", FakeReply::Envelope({{"unread_threads", "x"}}));
  EXPECT_EQ(DMUnreadCount(c, ctx_).error().message(),
            "decode response: json: cannot unmarshal string into field \"unread_threads\" of type int64");

  // The session's own fields lie at the top level of the reply, next to its requests, yet they are
  // decoded into Summary. Usage is nested one level down in each request.
  svc_.route("GET", "/api/user/agent-sessions/s9",
             FakeReply::Envelope({{"id", "s9"},
                                  {"quota", 7},
                                  {"requests", {{{"request_id", "r1"}, {"usage", {{"quota", 3}}}}}},
                                  {"timeline_truncated", true}}));
  auto d = GetAgentSession(c, ctx_, "s9", 0);
  ASSERT_TRUE(d.ok()) << d.error().message();
  EXPECT_EQ(d->Summary.ID, "s9");
  EXPECT_EQ(d->Summary.Quota, 7);
  EXPECT_EQ(d->Requests.at(0).Usage->Quota, 3);
  // The reply has no feedback for this request, and that must stay distinct from an empty one.
  EXPECT_FALSE(d->Requests.at(0).Feedback.has_value());
  EXPECT_TRUE(d->TimelineTruncated);
}

}  // namespace
}  // namespace tollvane::api
