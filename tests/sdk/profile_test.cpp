#include "sdk/api/profile.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/fake_service.h"

namespace tollvane::api {
namespace {

using testsupport::FakeReply;
using testsupport::FakeService;

class ProfileEndpoints : public ::testing::Test {
 protected:
  Client client() { return Client::New(svc_.url(), "tok", {}); }
  FakeService svc_;
  base::Context ctx_;
};

template <class T>
base::Error errorOf(const base::Result<T>& r) {
  return r.error();
}

TEST_F(ProfileEndpoints, ArgumentChecksFailBeforeAnyRequest) {
  struct Case {
    std::function<base::Error(const Client&)> call;
    std::string want;
  };
  base::Context ctx;
  std::vector<Case> cases{
      {[&](const Client& c) { return Enable2FA(c, ctx, ""); }, "enable 2fa: empty code"},
      {[&](const Client& c) { return Disable2FA(c, ctx, ""); }, "disable 2fa: empty code"},
      {[&](const Client& c) { return errorOf(RegenerateBackupCodes(c, ctx, "")); },
       "regenerate backup codes: empty code"},
      {[&](const Client& c) { return UnbindOAuth(c, ctx, 0); }, "unbind oauth: invalid provider id 0"},
      {[&](const Client& c) { return UnbindOAuth(c, ctx, -4); }, "unbind oauth: invalid provider id -4"},
      {[&](const Client& c) { return TransferAffQuota(c, ctx, 0); }, "quota must be positive, got 0"},
      {[&](const Client& c) { return TransferAffQuota(c, ctx, -5); }, "quota must be positive, got -5"},
      {[&](const Client& c) { return UpdateNotifySetting(c, ctx, NotifySettingRequest{}); },
       "notify setting: empty notify type"},
      {[&](const Client& c) { return errorOf(UpdateWebhookEndpoint(c, ctx, 0, {})); },
       "webhook endpoint id must be positive"},
      {[&](const Client& c) { return DeleteWebhookEndpoint(c, ctx, -1); }, "webhook endpoint id must be positive"},
      {[&](const Client& c) { return errorOf(ListWebhookDeliveries(c, ctx, 0, -1)); },
       "webhook endpoint id must be positive"},
      {[&](const Client& c) { return errorOf(ListWebhookDeliveries(c, ctx, 5, -1)); },
       "webhook delivery limit cannot be negative"},
      {[&](const Client& c) { return errorOf(TestWebhookEndpoint(c, ctx, 0, "x")); },
       "webhook endpoint id must be positive"},
  };
  for (const Case& c : cases) {
    base::Error err = c.call(client());
    ASSERT_TRUE(err) << c.want;
    EXPECT_EQ(err.message(), c.want);
  }
  EXPECT_TRUE(svc_.requests().empty());
}

TEST_F(ProfileEndpoints, RefusalTextsWithAnEmptyMessage) {
  struct Case {
    std::string method, path;
    std::function<base::Error(const Client&)> call;
    std::string want;
  };
  base::Context ctx;
  std::vector<Case> cases{
      {"GET", "/api/usage/account", [&](const Client& c) { return errorOf(GetAccountSummary(c, ctx)); },
       "account summary: request rejected"},
      {"GET", "/api/user/2fa/status", [&](const Client& c) { return errorOf(Get2FAStatus(c, ctx)); }, "2fa status: "},
      {"POST", "/api/user/2fa/disable", [&](const Client& c) { return Disable2FA(c, ctx, "123456"); }, "disable 2fa: "},
      {"POST", "/api/user/2fa/setup", [&](const Client& c) { return errorOf(Setup2FA(c, ctx)); }, ""},
      {"GET", "/api/user/passkey", [&](const Client& c) { return errorOf(GetPasskeyStatus(c, ctx)); }, ""},
      {"POST", "/api/user/setting/test", [&](const Client& c) { return TestNotification(c, ctx); }, ""},
  };
  for (const Case& c : cases) {
    svc_.route(c.method, c.path, FakeReply::EnvelopeError(""));
    base::Error err = c.call(client());
    ASSERT_TRUE(err) << c.path;
    EXPECT_EQ(err.message(), c.want) << c.path;
  }
  // With a message, the prefixed forms carry it.
  svc_.route("GET", "/api/user/2fa/status", FakeReply::EnvelopeError("locked out"));
  EXPECT_EQ(Get2FAStatus(client(), ctx_).error().message(), "2fa status: locked out");
  svc_.route("GET", "/api/usage/account", FakeReply::EnvelopeError("nope"));
  EXPECT_EQ(GetAccountSummary(client(), ctx_).error().message(), "nope");
}

TEST_F(ProfileEndpoints, AffiliateCodeRefusalIsAnEnvelopeError) {
  svc_.route("GET", "/api/user/aff", FakeReply::EnvelopeError("invalid credentials"));
  auto code = GetAffCode(client(), ctx_);
  ASSERT_FALSE(code.ok());
  const EnvelopeError* ee = base::as<EnvelopeError>(code.error());
  ASSERT_NE(ee, nullptr);
  EXPECT_EQ(ee->Message, "invalid credentials");
  svc_.route("GET", "/api/user/aff", FakeReply::Envelope("AFF123"));
  EXPECT_EQ(*GetAffCode(client(), ctx_), "AFF123");
  svc_.route("GET", "/api/user/aff", FakeReply::Envelope(12));
  EXPECT_FALSE(GetAffCode(client(), ctx_).ok());
}

TEST_F(ProfileEndpoints, RequestBodies) {
  svc_.route("*", "/api/user/self", FakeReply::Envelope(nullptr));
  svc_.route("PUT", "/api/user/setting", FakeReply::Envelope(nullptr));
  svc_.route("POST", "/api/user/aff_transfer", FakeReply::Envelope(nullptr));
  svc_.route("POST", "/api/user/2fa/backup_codes", FakeReply::Envelope({{"backup_codes", {"a", "b"}}}));

  ASSERT_FALSE(UpdateProfile(client(), ctx_, UpdateProfileRequest{}));
  EXPECT_EQ(svc_.lastRequest()->body, "{}");
  EXPECT_EQ(svc_.lastRequest()->method, "PUT");
  ASSERT_FALSE(UpdateProfile(client(), ctx_, UpdateProfileRequest{"", "Al", "new", "old"}));
  EXPECT_EQ(svc_.lastRequest()->body, R"({"display_name":"Al","password":"new","original_password":"old"})");

  NotifySettingRequest n;
  n.NotifyType = "gotify";
  n.QuotaWarningThreshold = 5;
  n.GotifyURL = "https://g";
  n.GotifyPriority = 3;
  ASSERT_FALSE(UpdateNotifySetting(client(), ctx_, n));
  EXPECT_EQ(svc_.lastRequest()->body,
            R"({"notify_type":"gotify","quota_warning_threshold":5,"gotify_url":"https://g","gotify_priority":3})");

  ASSERT_FALSE(TransferAffQuota(client(), ctx_, 700));
  EXPECT_EQ(svc_.lastRequest()->body, R"({"quota":700})");

  auto codes = RegenerateBackupCodes(client(), ctx_, "123456");
  ASSERT_TRUE(codes.ok());
  EXPECT_EQ(*codes, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(svc_.lastRequest()->body, R"({"code":"123456"})");
}

TEST_F(ProfileEndpoints, NotifySettingIsReadFromTheProfileWithoutFailing) {
  struct Case {
    ojson setting;  // the profile's "setting" member
    NotifySettingView want;
  };
  NotifySettingView partial;
  partial.NotifyType = "email";
  partial.NotificationEmail = "a@b";
  NotifySettingView full;
  full.NotifyType = "bark";
  full.QuotaWarningThreshold = 2.5;
  full.BarkURL = "https://bark";
  full.GotifyPriority = 7;
  for (
      const Case& c : std::vector<Case>{
          {"", {}},
          {nullptr, {}},
          {"{not json", {}},
          {"[1,2]", {}},
          {R"({"notify_type":"email","quota_warning_threshold":"high","notification_email":"a@b","gotify_priority":"x"})",
           partial},
          {R"({"notify_type":"bark","quota_warning_threshold":2.5,"bark_url":"https://bark","gotify_priority":7,"webhook_secret":"s"})",
           full},
      }) {
    svc_.route("GET", "/api/user/self", FakeReply::Envelope({{"id", 1}, {"setting", c.setting}}));
    auto v = GetNotifySetting(client(), ctx_);
    ASSERT_TRUE(v.ok()) << c.setting.dump();
    EXPECT_EQ(v->NotifyType, c.want.NotifyType) << c.setting.dump();
    EXPECT_EQ(v->QuotaWarningThreshold, c.want.QuotaWarningThreshold);
    EXPECT_EQ(v->NotificationEmail, c.want.NotificationEmail);
    EXPECT_EQ(v->BarkURL, c.want.BarkURL);
    EXPECT_EQ(v->GotifyPriority, c.want.GotifyPriority);
  }
  svc_.route("GET", "/api/user/self", FakeReply::Text("down", 503));
  EXPECT_FALSE(GetNotifySetting(client(), ctx_).ok());
}

TEST_F(ProfileEndpoints, WebhookRequests) {
  ojson endpoint = {
      {"id", 5}, {"url", "https://hook"}, {"events", {"topup"}}, {"enabled", true}, {"last_delivery_at", nullptr}};
  svc_.route("POST", "/api/user/webhooks", FakeReply::Envelope({{"endpoint", endpoint}, {"secret", "whsec"}}));
  svc_.route("PUT", "/api/user/webhooks/5", FakeReply::Envelope(endpoint));
  svc_.route("GET", "/api/user/webhooks/5/deliveries",
             FakeReply::Envelope(ojson::array({{{"id", 1}, {"status_code", 200}}})));
  svc_.route("POST", "/api/user/webhooks/5/test", FakeReply::Envelope({{"id", 2}, {"success", true}}));

  WebhookEndpointCreate create;
  create.URL = "https://hook";
  auto created = CreateWebhookEndpoint(client(), ctx_, create);
  ASSERT_TRUE(created.ok()) << created.error().message();
  EXPECT_EQ(created->Secret, "whsec");
  EXPECT_FALSE(created->Endpoint.LastDeliveryAt.has_value());
  EXPECT_EQ(svc_.lastRequest()->body, R"({"url":"https://hook","events":null})");
  create.Enabled = false;
  create.Events = std::vector<std::string>{"topup"};
  create.Description = "d";
  ASSERT_TRUE(CreateWebhookEndpoint(client(), ctx_, create).ok());
  EXPECT_EQ(svc_.lastRequest()->body, R"({"url":"https://hook","events":["topup"],"enabled":false,"description":"d"})");

  WebhookEndpointUpdate change;
  ASSERT_TRUE(UpdateWebhookEndpoint(client(), ctx_, 5, change).ok());
  EXPECT_EQ(svc_.lastRequest()->body, "{}");
  change.Description = "";
  ASSERT_TRUE(UpdateWebhookEndpoint(client(), ctx_, 5, change).ok());
  EXPECT_EQ(svc_.lastRequest()->body, R"({"description":""})");

  for (auto [limit, target] :
       std::vector<std::pair<int, std::string>>{{0, "/api/user/webhooks/5/deliveries"},
                                                {10, "/api/user/webhooks/5/deliveries?limit=10"},
                                                {500, "/api/user/webhooks/5/deliveries?limit=200"}}) {
    auto d = ListWebhookDeliveries(client(), ctx_, 5, limit);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d->at(0).StatusCode, 200);
    EXPECT_EQ(svc_.lastRequest()->target, target);
  }

  ASSERT_TRUE(TestWebhookEndpoint(client(), ctx_, 5, "").ok());
  EXPECT_EQ(svc_.lastRequest()->body, "{}");
  ASSERT_TRUE(TestWebhookEndpoint(client(), ctx_, 5, "topup").ok());
  EXPECT_EQ(svc_.lastRequest()->body, R"({"event":"topup"})");
}

TEST_F(ProfileEndpoints, WebhookDeleteNeedsConfirmation) {
  for (auto [data, ok] : std::vector<std::pair<ojson, bool>>{
           {{{"deleted", true}}, true}, {{{"deleted", false}}, false}, {nullptr, false}, {ojson::object(), false}}) {
    svc_.route("DELETE", "/api/user/webhooks/9", FakeReply::Envelope(data));
    base::Error err = DeleteWebhookEndpoint(client(), ctx_, 9);
    EXPECT_EQ(!err, ok) << data.dump();
    if (err) {
      EXPECT_EQ(err.message(), "webhook endpoint delete was not confirmed");
    }
  }
}

TEST_F(ProfileEndpoints, ReadsDecodeTheirRecords) {
  svc_.route("GET", "/api/usage/account",
             FakeReply::Envelope({{"username", "al"}, {"wallet", {{"quota", 10}, {"currency", "USD"}}}}));
  svc_.route("GET", "/api/user/oauth/bindings",
             FakeReply::Envelope(ojson::array({{{"provider_id", 2}, {"provider_slug", "github"}}})));
  svc_.route("DELETE", "/api/user/oauth/bindings/2", FakeReply::Envelope(nullptr));
  svc_.route("GET", "/api/user/webhooks", FakeReply::Envelope({{"available_events", {"a", "b"}}}));
  auto sum = GetAccountSummary(client(), ctx_);
  ASSERT_TRUE(sum.ok());
  EXPECT_EQ(sum->Wallet.Currency, "USD");
  auto b = ListOAuthBindings(client(), ctx_);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->at(0).ProviderSlug, "github");
  EXPECT_FALSE(UnbindOAuth(client(), ctx_, 2));
  auto hooks = ListWebhookEndpoints(client(), ctx_);
  ASSERT_TRUE(hooks.ok());
  EXPECT_TRUE(hooks->Endpoints.empty());
  EXPECT_EQ(hooks->AvailableEvents.size(), 2u);
  svc_.route("GET", "/api/usage/account", FakeReply::Envelope({{"wallet", {{"quota", "lots"}}}}));
  EXPECT_FALSE(GetAccountSummary(client(), ctx_).ok());
}

}  // namespace
}  // namespace tollvane::api
