// The operator endpoints against the fake service: query strings built from
// the set filters, the bodies with their left-out members, the checks made
// before any request, the account-linking calls, and the option lookup.
#include <gtest/gtest.h>

#include <functional>

#include "sdk/api/admin_logs.h"
#include "sdk/api/admin_redemptions.h"
#include "sdk/api/admin_users.h"
#include "sdk/api/options.h"
#include "tests/support/fake_service.h"

namespace tollvane::api {
namespace {

using testsupport::FakeReply;
using testsupport::FakeService;

class AdminEndpoints : public ::testing::Test {
 protected:
  void SetUp() override {
    svc_.routePrefix("*", "/api/", [](const testsupport::RecordedRequest&) { return FakeReply::Envelope(nullptr); });
  }
  Client client() { return Client::New(svc_.url(), "tok", {}); }
  std::string lastTarget() {
    auto r = svc_.lastRequest();
    return r ? r->method + " " + r->target : "";
  }
  FakeService svc_;
  base::Context ctx_;
};

TEST_F(AdminEndpoints, QueriesCarryOnlyWhatIsSet) {
  Client c = client();
  struct Case {
    std::function<base::Error()> call;
    std::string target;
  };
  const std::vector<Case> cases = {
      {[&] { return AdminListUsers(c, ctx_, 0, 0).error(); }, "GET /api/user/"},
      {[&] { return AdminListUsers(c, ctx_, 2, -1).error(); }, "GET /api/user/?p=2"},
      {[&] { return AdminSearchUsers(c, ctx_, "a&b c").error(); }, "GET /api/user/search?keyword=a%26b+c"},
      {[&] { return AdminListLogs(c, ctx_, {}).error(); }, "GET /api/log/"},
      {[&] { return AdminListLogs(c, ctx_, {.Type = -1}).error(); }, "GET /api/log/?type=-1"},
      {[&] {
         return AdminListLogs(c, ctx_,
                              {.Type = 2,
                               .Start = -5,
                               .End = 9,
                               .Username = "u",
                               .TokenName = "t",
                               .ModelName = "m",
                               .Channel = -3,
                               .Group = "g",
                               .Page = -1,
                               .PageSize = 10})
             .error();
       },
       "GET /api/log/?channel=-3&end_timestamp=9&group=g&model_name=m&page_size=10&start_timestamp=-5&token_name=t&"
       "type=2&username=u"},
      {[&] { return AdminListAbuseReports(c, ctx_, "", 0, 0).error(); }, "GET /api/admin/abuse-report"},
      {[&] { return AdminListAbuseReports(c, ctx_, "new", 1, 5).error(); },
       "GET /api/admin/abuse-report?p=1&page_size=5&status=new"},
      {[&] { return AdminListAuditLog(c, ctx_, 0, 20).error(); }, "GET /api/admin/audit-log?page_size=20"},
      {[&] { return AdminListRedemptions(c, ctx_, 0, 0).error(); }, "GET /api/redemption/"},
      {[&] { return AdminSearchRedemptions(c, ctx_, "k", 0, 0).error(); }, "GET /api/redemption/search?keyword=k"},
      {[&] { return AdminDeleteInvalidRedemptions(c, ctx_).error(); }, "DELETE /api/redemption/invalid"},
  };
  for (const Case& k : cases) {
    EXPECT_FALSE(k.call()) << k.target;
    EXPECT_EQ(lastTarget(), k.target);
  }
}

TEST_F(AdminEndpoints, ChecksComeBeforeAnyRequest) {
  Client c = client();
  struct Case {
    std::function<base::Error()> call;
    std::string want;
  };
  const std::vector<Case> cases = {
      {[&] { return AdminSearchUsers(c, ctx_, "").error(); }, "admin search: empty keyword"},
      {[&] { return AdminGetUser(c, ctx_, 0).error(); }, "admin get user: invalid id 0"},
      {[&] { return AdminManageUser(c, ctx_, {.ID = -2, .Action = ""}); }, "admin manage: invalid user id -2"},
      {[&] { return AdminManageUser(c, ctx_, {.ID = 2, .Action = ""}); }, "admin manage: empty action"},
      {[&] { return AdminDeleteUser(c, ctx_, 0); }, "admin delete user: invalid id 0"},
      {[&] { return AdminTestChannel(c, ctx_, -1).error(); }, "admin test channel: invalid id -1"},
      {[&] { return AdminTagChannels(c, ctx_, "", true); }, "admin tag channels: empty tag"},
      {[&] { return AdminGetAbuseReport(c, ctx_, 0).error(); }, "admin get abuse: invalid id 0"},
      {[&] { return AdminUpdateAbuseReport(c, ctx_, 0, "x", ""); }, "admin update abuse: invalid id 0"},
      {[&] { return AdminSearchRedemptions(c, ctx_, "", 1, 1).error(); }, "redemption search: empty keyword"},
      {[&] { return AdminGetRedemption(c, ctx_, 0).error(); }, "get redemption: invalid id 0"},
      {[&] { return AdminCreateRedemptions(c, ctx_, {.Name = "", .Quota = 5}).error(); },
       "create redemption: empty name"},
      {[&] { return AdminUpdateRedemption(c, ctx_, {.ID = 0}); }, "update redemption: invalid id 0"},
      {[&] { return AdminSetRedemptionStatus(c, ctx_, -9, 1); }, "set redemption status: invalid id -9"},
      {[&] { return AdminDeleteRedemption(c, ctx_, 0); }, "delete redemption: invalid id 0"},
  };
  for (const Case& k : cases) EXPECT_EQ(k.call().message(), k.want);
  EXPECT_TRUE(svc_.requests().empty());
}

TEST_F(AdminEndpoints, BodiesAndReplies) {
  Client c = client();
  EXPECT_FALSE(AdminCreateRedemptions(c, ctx_, {.Name = "n", .Count = 0, .Quota = 7}).error());
  EXPECT_EQ(svc_.lastRequest()->body, R"({"name":"n","count":1,"quota":7})");
  EXPECT_FALSE(AdminCreateRedemptions(c, ctx_, {.Name = "n", .Count = 5, .Quota = 7, .ExpiredTime = -1}).error());
  EXPECT_EQ(svc_.lastRequest()->body, R"({"name":"n","count":5,"quota":7,"expired_time":-1})");
  EXPECT_FALSE(AdminUpdateAbuseReport(c, ctx_, 4, "", ""));
  EXPECT_EQ(svc_.lastRequest()->body, "{}");

  svc_.route("POST", "/api/channel/antigravity/oauth/start",
             FakeReply::Envelope({{"authorize_url", "https://accounts/x"}, {"state", "s1"}}));
  auto start = StartAdminAntigravityOAuth(c, ctx_, "n", "m1,m2", "", "http://127.0.0.1:5/callback");
  ASSERT_TRUE(start.ok()) << start.error().message();
  EXPECT_EQ(start->AuthorizeURL, "https://accounts/x");
  EXPECT_EQ(start->State, "s1");
  EXPECT_EQ(svc_.lastRequest()->body,
            R"({"group":"","models":"m1,m2","name":"n","redirect_uri":"http://127.0.0.1:5/callback"})");
  svc_.route(
      "POST", "/api/channel/antigravity/oauth/complete",
      FakeReply::Envelope({{"channel", {{"id", 77}}}, {"expires_at", "2026-01-01T00:00:00Z"}, {"last_refresh", "x"}}));
  auto done = CompleteAdminAntigravityOAuth(c, ctx_, "code", "s1");
  ASSERT_TRUE(done.ok()) << done.error().message();
  EXPECT_EQ(done->ChannelID, 77);
  EXPECT_EQ(done->ExpiresAt, "2026-01-01T00:00:00Z");
  EXPECT_EQ(svc_.lastRequest()->body, R"({"code":"code","state":"s1"})");

  svc_.route("DELETE", "/api/redemption/invalid", FakeReply::Envelope(12));
  EXPECT_EQ(*AdminDeleteInvalidRedemptions(c, ctx_), 12);
  svc_.route("GET", "/api/user/search",
             FakeReply::Envelope({{"items", ojson::array({{{"id", 1}, {"username", "a"}}})}, {"total", 99}}));
  auto found = AdminSearchUsers(c, ctx_, "a");
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].Username, "a");
}

TEST_F(AdminEndpoints, OptionLookup) {
  Client c = client();
  svc_.route("GET", "/api/option/",
             FakeReply::Envelope(ojson::array({{{"key", "a"}, {"value", "1"}}, {{"key", "a"}, {"value", "2"}}})));
  auto first = GetOption(c, ctx_, "a");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, std::make_pair(std::string("1"), true));
  auto missing = GetOption(c, ctx_, "A");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->second);
}

}  // namespace
}  // namespace tollvane::api
