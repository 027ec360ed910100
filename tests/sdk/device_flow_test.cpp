#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>

#include "sdk/api/device_flow.h"
#include "tests/support/fake_service.h"

namespace tollvane::api {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeReply;
using testsupport::FakeService;
using testsupport::RecordedRequest;

// Records every wait instead of sleeping.
struct Waits {
  std::vector<std::int64_t> seconds;
  PollTiming timing() {
    PollTiming t;
    t.wait = [this](const base::Context&, std::chrono::seconds d) {
      seconds.push_back(d.count());
      return base::Error();
    };
    t.now = [] { return std::int64_t{1'000'000}; };
    return t;
  }
};

// A route that answers the given replies in turn (the last one repeats).
testsupport::RouteHandler sequence(std::vector<FakeReply> replies) { return testsupport::inTurn(std::move(replies)); }

FakeReply pollStatus(const std::string& status) { return FakeReply::Envelope({{"status", status}}); }

FakeReply authorized() {
  return FakeReply::Envelope({{"status", "authorized"}, {"access_token", "at"}, {"user_id", 7}, {"username", "bob"}});
}

// A reply one byte over the cap: a failure of the transport kind that the
// client never retries on its own.
FakeReply oversized() {
  static const std::string body(kMaxResponseBytes + 1, 'x');
  return FakeReply::Text(body, 200);
}

class DeviceFlowTest : public ::testing::Test {
 protected:
  FakeService svc;
  Client client = Client::New(svc.url(), "", {});
  Waits waits;
};

TEST_F(DeviceFlowTest, LegacyStartDecodesAndReportsEnvelopeFailure) {
  auto start = DeviceAuthStart(client, {});
  ASSERT_TRUE(start.ok()) << start.error().message();
  EXPECT_EQ(start->DeviceCode, "dev-code-1");
  EXPECT_EQ(start->UserCode, "ABCD-EFGH");
  EXPECT_EQ(start->VerificationURI, "https://app.tollvane.ai/device");
  EXPECT_EQ(start->ExpiresIn, 600);
  EXPECT_EQ(start->Interval, 1);

  svc.route("POST", "/api/cli/device-auth-start", FakeReply::EnvelopeError("maintenance"));
  start = DeviceAuthStart(client, {});
  ASSERT_FALSE(start.ok());
  EXPECT_EQ(start.error().message(), "device-auth-start: maintenance");
}

TEST_F(DeviceFlowTest, SlowDownAddsFiveSecondsEachTime) {
  for (std::int64_t interval : {0, -3}) {
    Waits w;
    svc.route("POST", "/api/cli/device-auth-poll",
              sequence({pollStatus("pending"), pollStatus("slow_down"), pollStatus("slow_down"), pollStatus("pending"),
                        authorized()}));
    auto r = PollUntilDone(client, {}, "dev-code-1", interval, w.timing());
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->State, DeviceAuthPollState::Authorized);
    EXPECT_EQ(r->AccessToken, "at");
    EXPECT_EQ(r->UserID, 7);
    EXPECT_EQ(r->Username, "bob");
    EXPECT_EQ(w.seconds, (std::vector<std::int64_t>{5, 5, 10, 15, 15}));
  }
  // The service's interval is used when positive; the poll sends the device code.
  svc.route("POST", "/api/cli/device-auth-poll", sequence({authorized()}));
  auto r = PollUntilDone(client, {}, "dev-code-1", 2, waits.timing());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(waits.seconds, (std::vector<std::int64_t>{2}));
  EXPECT_EQ(svc.lastRequest()->json(), (base::ojson{{"device_code", "dev-code-1"}}));
}

TEST_F(DeviceFlowTest, LegacyPollOutcomes) {
  struct Case {
    std::string name;
    std::vector<FakeReply> replies;
    std::size_t polls;
    std::string error;  // empty: authorized
    const base::Sentinel* sentinel;
  };
  std::vector<Case> cases = {
      {"three failures are tolerated",
       {FakeReply::EnvelopeError("busy"), pollStatus("odd"), FakeReply::EnvelopeError("busy"), pollStatus("pending"),
        authorized()},
       5,
       "",
       nullptr},
      {"the count restarts after a reply",
       {FakeReply::EnvelopeError("busy"), pollStatus("pending"), FakeReply::EnvelopeError("busy"),
        FakeReply::EnvelopeError("busy"), FakeReply::EnvelopeError("busy"), authorized()},
       6,
       "",
       nullptr},
      {"the fourth failure ends it",
       {FakeReply::EnvelopeError("busy"), FakeReply::EnvelopeError("busy"), FakeReply::EnvelopeError("busy"),
        FakeReply::EnvelopeError("last")},
       4,
       "device-auth-poll: last",
       nullptr},
      {"unknown status counts as a failure",
       {pollStatus("Authorized")},
       4,
       "device-auth-poll: unknown status \"Authorized\"",
       nullptr},
      {"a refused reply ends it at once", {FakeReply::Text("boom", 500)}, 1, "tollvane api 500: boom", nullptr},
      {"unauthorized envelope ends it",
       {FakeReply::EnvelopeError("session gone", "unauthorized")},
       1,
       "tollvane api 401: session gone",
       nullptr},
      {"expired",
       {pollStatus("pending"), pollStatus("expired")},
       2,
       "device authorization expired",
       &ErrDeviceAuthExpired},
      {"denied", {pollStatus("denied")}, 1, "device authorization denied", &ErrDeviceAuthDenied},
  };
  for (const Case& c : cases) {
    svc.clearRequests();
    svc.route("POST", "/api/cli/device-auth-poll", sequence(c.replies));
    auto r = PollUntilDone(client, {}, "dev-code-1", 1, waits.timing());
    EXPECT_EQ(svc.count("POST", "/api/cli/device-auth-poll"), c.polls) << c.name;
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << c.name << ": " << r.error().message();
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_NE(r.error().message().find(c.error), std::string::npos) << c.name << ": " << r.error().message();
    if (c.sentinel) {
      EXPECT_TRUE(base::is(r.error(), *c.sentinel)) << c.name;
    }
  }
}

TEST_F(DeviceFlowTest, PollReplyWithALoneSurrogateKeepsTheName) {
  // The service's decoder reads an unpaired surrogate escape as U+FFFD; so does
  // the client, and the sign-in goes on with the rest of the name.
  svc.route("POST", "/api/cli/device-auth-poll",
            FakeReply::Text(R"({"success":true,"message":"","data":{"status":"authorized","access_token":"at",)"
                            R"("user_id":7,"username":"bob\ud800by"}})"));
  auto r = PollUntilDone(client, {}, "dev-code-1", 1, waits.timing());
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->Username,
            "bob\xEF\xBF\xBD"
            "by");
  EXPECT_EQ(r->AccessToken, "at");
}

TEST_F(DeviceFlowTest, HugeLifetimesAndIntervalsSaturate) {
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  for (std::int64_t expiresIn : {max, max - 999'999, kMaxExpiresAt}) {
    oauth2Resp r;
    r.access_token = "at";
    r.expires_in = expiresIn;
    EXPECT_EQ(oauth2TokenFrom(r, 1'000'000).ExpiresAt, kMaxExpiresAt) << expiresIn;
  }
  oauth2Resp r;
  r.expires_in = kMaxExpiresAt - 1'000'000;
  EXPECT_EQ(oauth2TokenFrom(r, 1'000'000).ExpiresAt, kMaxExpiresAt);
  r.expires_in = 60;
  EXPECT_EQ(oauth2TokenFrom(r, 1'000'000).ExpiresAt, 1'000'060);

  // An interval near 2^63 seconds waits the longest the clock can count, and
  // slowing down stays there.
  svc.route("POST", "/api/cli/device-auth-poll", sequence({pollStatus("slow_down"), authorized()}));
  auto polled = PollUntilDone(client, {}, "dev-code-1", max, waits.timing());
  ASSERT_TRUE(polled.ok()) << polled.error().message();
  EXPECT_EQ(waits.seconds, (std::vector<std::int64_t>{kMaxPollWait.count(), kMaxPollWait.count()}));
  // And on the real clock such a wait still ends with its context.
  auto start = std::chrono::steady_clock::now();
  auto waited = PollUntilDone(client, base::Context().withTimeout(50ms), "dev-code-1", max);
  ASSERT_FALSE(waited.ok());
  EXPECT_TRUE(base::is(waited.error(), base::ErrDeadlineExceeded));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);  // room for a loaded machine
}

TEST_F(DeviceFlowTest, CancelledContextEndsTheWaitPromptly) {
  svc.route("POST", "/api/cli/device-auth-poll", sequence({pollStatus("pending")}));
  auto start = std::chrono::steady_clock::now();
  auto r = PollUntilDone(client, base::Context().withTimeout(100ms), "dev-code-1", 5);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(base::is(r.error(), base::ErrDeadlineExceeded));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);  // room for a loaded machine
  EXPECT_EQ(svc.count("POST", "/api/cli/device-auth-poll"), 0u);
}

TEST_F(DeviceFlowTest, LegacyNotFoundSwitchesToOAuth2) {
  auto legacy = StartDeviceAuthorization(client, {});
  ASSERT_TRUE(legacy.ok());
  EXPECT_FALSE(legacy->OAuth2);
  EXPECT_EQ(svc.count("POST", "/api/oauth2/device"), 0u);

  FakeService::DeviceFlow flow;
  flow.legacyAvailable = false;
  svc.setDeviceFlow(flow);
  auto oauth = StartDeviceAuthorization(Client::New(svc.url(), "stale-token", {}), {});
  ASSERT_TRUE(oauth.ok()) << oauth.error().message();
  EXPECT_TRUE(oauth->OAuth2);
  EXPECT_EQ(oauth->Start.DeviceCode, "oauth-dev-1");
  // The complete address carries the user code.
  EXPECT_EQ(oauth->Start.VerificationURI, "https://app.tollvane.ai/oauth/device?user_code=WXYZ-1234");
  auto req = svc.requests("POST", "/api/oauth2/device");
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].body, "client_id=tollvane-cli&scope=api");
  EXPECT_EQ(req[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(req[0].header("Authorization"), "");

  // Any other refusal of the legacy start does not switch.
  svc.route("POST", "/api/cli/device-auth-start", FakeReply::Text("down", 503));
  svc.clearRequests();
  auto failed = StartDeviceAuthorization(client, {});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "tollvane api 503: down");
  EXPECT_EQ(svc.count("POST", "/api/oauth2/device"), 0u);
}

TEST_F(DeviceFlowTest, OAuth2StartOutcomes) {
  struct Case {
    std::string name;
    FakeReply reply;
    std::string error;
    bool unavailable;
  };
  std::vector<Case> cases = {
      {"404", FakeReply::Text("nope", 404), "oauth2 device flow unavailable", true},
      {"invalid_client", FakeReply::JSON({{"error", "invalid_client"}}, 400), "oauth2 device flow unavailable", true},
      {"unauthorized_client", FakeReply::JSON({{"error", "unauthorized_client"}}, 401),
       "oauth2 device flow unavailable", true},
      {"other error with description",
       FakeReply::JSON({{"error", "invalid_scope"}, {"error_description", "scope api is not allowed"}}, 400),
       "tollvane api 400: scope api is not allowed", false},
      {"other error without description", FakeReply::JSON({{"error", "server_error"}}, 500),
       "tollvane api 500: server_error", false},
      {"no device code", FakeReply::JSON({{"user_code", "X"}}), "oauth2 device flow unavailable", true},
      {"odd status without error", FakeReply::Text("<html>", 302), "tollvane api 302: oauth2 device: HTTP 302", false},
  };
  for (const Case& c : cases) {
    svc.route("POST", "/api/oauth2/device", c.reply);
    auto r = OAuth2DeviceStart(client, {}, kOAuth2ClientID);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().message(), c.error) << c.name;
    EXPECT_EQ(base::is(r.error(), ErrOAuth2DeviceFlowUnavailable), c.unavailable) << c.name;
    EXPECT_EQ(base::as<APIError>(r.error()) != nullptr, !c.unavailable) << c.name;
  }
}

TEST_F(DeviceFlowTest, OAuth2PollSlowDownAndToken) {
  FakeService::OAuth2Flow flow;
  flow.pollErrors = {"authorization_pending", "slow_down", "slow_down", ""};
  svc.setOAuth2Flow(flow);
  auto tok = OAuth2PollUntilDone(client, {}, kOAuth2ClientID, "oauth-dev-1", 0, waits.timing());
  ASSERT_TRUE(tok.ok()) << tok.error().message();
  EXPECT_EQ(waits.seconds, (std::vector<std::int64_t>{5, 5, 10, 15}));
  EXPECT_EQ(tok->AccessToken, "sk-oauth-access-1");
  EXPECT_EQ(tok->RefreshToken, "refresh-1");
  EXPECT_EQ(tok->ExpiresAt, 1'000'000 + 3600);
  EXPECT_EQ(svc.lastRequest()->body,
            "client_id=tollvane-cli&device_code=oauth-dev-1&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%"
            "3Adevice_code");
}

TEST_F(DeviceFlowTest, OAuth2PollOutcomes) {
  struct Case {
    std::string name;
    std::vector<FakeReply> replies;
    std::size_t polls;
    std::string error;
    const base::Sentinel* sentinel;
  };
  std::vector<Case> cases = {
      {"denied",
       {FakeReply::JSON({{"error", "access_denied"}}, 400)},
       1,
       "device authorization denied",
       &ErrDeviceAuthDenied},
      {"expired",
       {FakeReply::JSON({{"error", "expired_token"}}, 400)},
       1,
       "device authorization expired",
       &ErrDeviceAuthExpired},
      {"other error",
       {FakeReply::JSON({{"error", "invalid_grant"}, {"error_description", "bad code"}}, 400)},
       1,
       "tollvane api 400: bad code",
       nullptr},
      {"not JSON",
       {FakeReply::Text("<html>ok</html>", 200)},
       1,
       "tollvane api 200: oauth2 token: empty response",
       nullptr},
      {"three transport failures then a token",
       {oversized(), oversized(), oversized(), FakeReply::JSON({{"access_token", "a"}})},
       4,
       "",
       nullptr},
      {"four transport failures", {oversized()}, 4, "read response: response exceeds 16777216 bytes", nullptr},
  };
  for (const Case& c : cases) {
    svc.clearRequests();
    svc.route("POST", "/api/oauth2/token", sequence(c.replies));
    auto r = OAuth2PollUntilDone(client, {}, kOAuth2ClientID, "d", 1, waits.timing());
    EXPECT_EQ(svc.count("POST", "/api/oauth2/token"), c.polls) << c.name;
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message();
      EXPECT_EQ(r->ExpiresAt, 0);  // no expires_in in the reply
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_NE(r.error().message().find(c.error), std::string::npos) << c.name << ": " << r.error().message();
    if (c.sentinel) {
      EXPECT_TRUE(base::is(r.error(), *c.sentinel)) << c.name;
    }
  }
}

TEST_F(DeviceFlowTest, OAuth2RefreshKeepsUnrotatedRefreshToken) {
  auto tok = OAuth2Refresh(client, {}, kOAuth2ClientID, "refresh-1", waits.timing());
  ASSERT_TRUE(tok.ok()) << tok.error().message();
  EXPECT_EQ(tok->AccessToken, "sk-oauth-access-2");
  EXPECT_EQ(tok->RefreshToken, "refresh-1");
  EXPECT_EQ(tok->ExpiresAt, 1'000'000 + 3600);
  EXPECT_EQ(svc.lastRequest()->body, "client_id=tollvane-cli&grant_type=refresh_token&refresh_token=refresh-1");

  auto bad = OAuth2Refresh(client, {}, kOAuth2ClientID, "wrong", waits.timing());
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "tollvane api 400: refresh token is invalid");

  svc.route("POST", "/api/oauth2/token", FakeReply::JSON({{"token_type", "Bearer"}}));
  auto empty = OAuth2Refresh(client, {}, kOAuth2ClientID, "refresh-1", waits.timing());
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message(), "tollvane api 200: oauth2 refresh: empty response");
}

}  // namespace
}  // namespace tollvane::api
