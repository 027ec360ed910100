#include "sdk/api/client.h"

#include <gtest/gtest.h>

#include "base/server.h"
#include "sdk/api/decode.h"
#include "sdk/api/decode_lenient.h"
#include "sdk/config/config.h"
#include "tests/support/fake_service.h"
#include "tests/support/raw_conn.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_certs.h"

namespace tollvane::api {
namespace {

using testsupport::FakeReply;
using testsupport::FakeService;
using testsupport::RecordedRequest;

Client clientFor(const FakeService& svc, std::string token = "tok", ClientOptions options = {}) {
  return Client::New(svc.url(), std::move(token), options);
}

TEST(APIClient, SendsAuthUserAndLanguageHeadersOnlyWhenSet) {
  FakeService svc;
  svc.route("GET", "/api/x", FakeReply::Envelope(nullptr));
  svc.route("POST", "/api/x", FakeReply::Envelope(nullptr));
  {
    Client c = clientFor(svc, "secret-token", {.language = "ja"});
    c.WithUserID(42);
    ojson body = {{"a", 1}};
    ASSERT_FALSE(c.doRequest(base::Context(), "POST", "/api/x", &body, nullptr));
    auto r = *svc.lastRequest();
    EXPECT_EQ(r.header("Authorization"), "Bearer secret-token");
    EXPECT_EQ(r.header("Tollvane-User-Id"), "42");
    EXPECT_EQ(r.header("Accept-Language"), "ja");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.json(), body);
  }
  // The process's own environment names no language for a client.
  testsupport::ScopedEnv lang("TOLLVANE_LANG", "de");
  Client anon = clientFor(svc, "");
  ASSERT_FALSE(anon.doRequest(base::Context(), "GET", "/api/x", nullptr, nullptr));
  auto r = *svc.lastRequest();
  EXPECT_FALSE(r.headers.has("Authorization"));
  EXPECT_FALSE(r.headers.has("Tollvane-User-Id"));
  EXPECT_FALSE(r.headers.has("Accept-Language"));
  EXPECT_FALSE(r.headers.has("Content-Type"));
  EXPECT_FALSE(r.headers.has("User-Agent"));
}

TEST(APIClient, UnauthorizedEnvelopeIsA401APIError) {
  FakeService svc;
  svc.route("GET", "/api/user/self", FakeReply::EnvelopeError("token expired", "unauthorized"));
  ojson reply;
  base::Error err = clientFor(svc).doRequest(base::Context(), "GET", "/api/user/self", nullptr, &reply);
  ASSERT_TRUE(err);
  EXPECT_TRUE(IsUnauthorized(err));
  const APIError* ae = base::as<APIError>(err);
  ASSERT_NE(ae, nullptr);
  EXPECT_EQ(ae->StatusCode, 401);
  EXPECT_EQ(ae->Body, "");
  EXPECT_EQ(err.message(), "tollvane api 401: token expired");
}

TEST(APIClient, OtherFailedEnvelopesReachTheEndpointWithTheirMessage) {
  FakeService svc;
  svc.route("GET", "/api/a", FakeReply::EnvelopeError("quota exhausted", "forbidden"));
  // A code that is not a string is not the unauthorized envelope either.
  svc.route("GET", "/api/b", FakeReply::JSON({{"success", false}, {"code", 401}, {"message", "odd"}}));
  auto env = clientFor(svc).doEnvelope(base::Context(), "GET", "/api/a");
  ASSERT_TRUE(env.ok()) << env.error().message();
  EXPECT_FALSE(env->success);
  EXPECT_EQ(env->code, "forbidden");
  auto data = envelopeData(env);
  ASSERT_FALSE(data.ok());
  EXPECT_EQ(data.error().message(), "quota exhausted");
  EXPECT_FALSE(IsUnauthorized(data.error()));

  ojson raw;
  base::Error err = clientFor(svc).doRequest(base::Context(), "GET", "/api/b", nullptr, &raw);
  EXPECT_FALSE(err);
  EXPECT_EQ(raw["message"], "odd");
}

TEST(APIClient, NonSuccessStatusesBecomeAPIErrors) {
  const std::string page = "<html>" + std::string(180 * 1024, 'x') + "</html>";
  const std::string cut = "…(truncated)", euro = "\xE2\x82\xAC";
  struct Case {
    FakeReply reply;
    int status;
    std::string text;
  };
  std::vector<Case> cases{
      {FakeReply::Text("upstream exploded", 500), 500, "tollvane api 500: upstream exploded"},
      {FakeReply::JSON({{"success", false}, {"message", "no such user"}}, 404), 404, "tollvane api 404: no such user"},
      {FakeReply::JSON({{"message", 12}}, 400), 400, "tollvane api 400: {\"message\":12}"},
      {FakeReply::Text("", 401), 401, "tollvane api 401: "},
      // A web page (a proxy's, a web server's) is named, never shown.
      {FakeReply::Text(page, 502), 502, "tollvane api 502: a web page"},
      {FakeReply::Text("\n  <!DOCTYPE html><title>404</title>", 404), 404, "tollvane api 404: a web page"},
      // Long replies (a huge 404 body, a long message): the text carries at
      // most their first 512 bytes, cut before a character, while the
      // APIError keeps the whole body.",
      {FakeReply::Text(std::string(16 * 1024 * 1024, 'n'), 404), 404,
       "tollvane api 404: " + std::string(512, 'n') + cut},
      {FakeReply::JSON({{"message", std::string(600, 'm')}}, 400), 400,
       "tollvane api 400: " + std::string(512, 'm') + cut},
      {FakeReply::Text(std::string(512, 'e'), 500), 500, "tollvane api 500: " + std::string(512, 'e')},
      {FakeReply::Text(std::string(509, 'a') + euro + euro, 500), 500,  // the second "€" crosses the limit
       "tollvane api 500: " + std::string(509, 'a') + euro + cut},
      {FakeReply::Text(std::string(510, 'a') + euro, 500), 500, "tollvane api 500: " + std::string(510, 'a') + cut},
  };
  FakeService svc;
  for (const Case& c : cases) {
    svc.route("GET", "/api/x", c.reply);
    base::Error err = clientFor(svc).doRequest(base::Context(), "GET", "/api/x", nullptr, nullptr);
    ASSERT_TRUE(err);
    const APIError* ae = base::as<APIError>(err);
    ASSERT_NE(ae, nullptr) << c.text;
    EXPECT_EQ(ae->StatusCode, c.status);
    EXPECT_EQ(ae->Body, c.reply.body);
    EXPECT_EQ(err.message(), c.text);
    EXPECT_EQ(IsUnauthorized(err), c.status == 401);
  }
}

TEST(APIClient, ReplyCapIs16MiBForEveryStatus) {
  FakeService svc;
  std::string exact(kMaxResponseBytes, 'x');
  svc.route("GET", "/exact", FakeReply::Text(exact, 200));
  svc.route("GET", "/over", FakeReply::Text(exact + "y", 404));
  Client c = clientFor(svc);
  EXPECT_FALSE(c.doRequest(base::Context(), "GET", "/exact", nullptr, nullptr));
  base::Error err = c.doRequest(base::Context(), "GET", "/over", nullptr, nullptr);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "read response: response exceeds 16777216 bytes");
  EXPECT_EQ(base::as<APIError>(err), nullptr);
}

TEST(APIClient, UndecodableSuccessReplies) {
  FakeService svc;
  svc.route("GET", "/text", FakeReply::Text("<html>hi</html>", 200));
  svc.route("GET", "/empty", FakeReply::Text("", 200));
  svc.route("GET", "/array", FakeReply::JSON(ojson::array({1, 2})));
  svc.route("GET", "/badtype", FakeReply::JSON({{"success", "yes"}}));
  Client c = clientFor(svc);
  for (std::string path : {"/text", "/empty"}) {
    ojson reply;
    base::Error err = c.doRequest(base::Context(), "GET", path, nullptr, &reply);
    ASSERT_TRUE(err) << path;
    EXPECT_EQ(err.message().rfind("decode response: ", 0), 0u) << err.message();
    // Without a reply record the body is not examined.
    EXPECT_FALSE(c.doRequest(base::Context(), "GET", path, nullptr, nullptr)) << path;
  }
  for (std::string path : {"/array", "/badtype"}) {
    auto env = c.doEnvelope(base::Context(), "GET", path);
    ASSERT_FALSE(env.ok()) << path;
    EXPECT_EQ(env.error().message().rfind("decode response: ", 0), 0u) << env.error().message();
  }
  // A code of another type than text does not spoil an envelope.
  svc.route("GET", "/numeric-code", FakeReply::JSON({{"success", true}, {"code", 0}, {"data", {{"a", 1}}}}));
  auto env = c.doEnvelope(base::Context(), "GET", "/numeric-code");
  ASSERT_TRUE(env.ok()) << env.error().message();
  EXPECT_EQ(env->data["a"], 1);
}

TEST(APIClient, TransportFailuresAreWrapped) {
  const testsupport::RefusingLoopbackPort refusing;
  const std::string base = "http://" + refusing.address();
  base::Error err = Client::New(base, "t", {}).doRequest(base::Context(), "GET", "/api/x", nullptr, nullptr);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("http request: ", 0), 0u) << err.message();
}

TEST(APIClient, TruncatedReplyFailsWhileReading) {
  auto srv = base::server::Server::listen({}, [](const base::server::Request&, base::server::ResponseWriter& w) {
    base::server::Conn& c = w.hijack();
    (void)c.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"success\":");
    c.close();
  });
  ASSERT_TRUE(srv.ok());
  ojson reply;
  base::Error err = Client::New((*srv)->url(), "t", {}).doRequest(base::Context(), "GET", "/api/x", nullptr, &reply);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("read response: ", 0), 0u) << err.message();
  EXPECT_TRUE(reply.is_null());
}

TEST(APIClient, InvalidBaseFailsBuildingTheRequest) {
  base::Error err = Client::New("http://api.example.test:port", "t", {})
                        .doRequest(base::Context(), "GET", "/api/x", nullptr, nullptr);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(),
            R"(build request: parse "http://api.example.test:port/api/x": invalid port ":port" after host)");
}

TEST(APIClient, CookieJarCarriesCookiesToLaterRequests) {
  FakeService svc;
  FakeReply set = FakeReply::Envelope(nullptr);
  set.headers.emplace_back("Set-Cookie", "oauth_state=abc; Path=/");
  svc.route("GET", "/api/seller/oauth/start", set);
  svc.route("GET", "/api/seller/oauth/finish", FakeReply::Envelope(nullptr));
  Client c = clientFor(svc);
  c.WithCookieJar();
  ASSERT_FALSE(c.doRequest(base::Context(), "GET", "/api/seller/oauth/start", nullptr, nullptr));
  ASSERT_FALSE(c.doRequest(base::Context(), "GET", "/api/seller/oauth/finish", nullptr, nullptr));
  EXPECT_EQ(svc.lastRequest()->header("Cookie"), "oauth_state=abc");
  // A client without a jar sends none.
  Client plain = clientFor(svc);
  ASSERT_FALSE(plain.doRequest(base::Context(), "GET", "/api/seller/oauth/start", nullptr, nullptr));
  ASSERT_FALSE(plain.doRequest(base::Context(), "GET", "/api/seller/oauth/finish", nullptr, nullptr));
  EXPECT_FALSE(svc.lastRequest()->headers.has("Cookie"));
}

TEST(APIClient, ForCredentialsUsesTheResolvedBaseTokenAndUser) {
  testsupport::TempHome home;
  config::Credentials creds;
  creds.APIBase = "https://custom.example.test/";
  creds.AccessToken = "acc";
  creds.UserID = 7;
  Client c = Client::ForCredentials(home.store(), creds, {});
  EXPECT_EQ(c.base(), "https://custom.example.test");
  EXPECT_EQ(c.token(), "acc");
  EXPECT_EQ(c.userID(), 7);
}

TEST(WebOrigin, MapsAPIHostsToTheDashboard) {
  struct Case {
    std::string base, want;
  };
  for (const Case& c : std::vector<Case>{
           {std::string(deployment::kCNAPIBase), std::string(deployment::kGlobalDashboardOrigin)},
           {std::string(deployment::kGlobalAPIBase), std::string(deployment::kGlobalDashboardOrigin)},
           {"https://api.example.test/base/", "https://app.example.test/base/"},
           {"http://api.local:8080", "http://app.local:8080"},
           {"http://127.0.0.1:3000", "http://127.0.0.1:3000"},
           {"https://example.test", "https://example.test"},
       }) {
    EXPECT_EQ(WebOriginFromBase(c.base), c.want) << c.base;
  }
}

// The regional fall-back, for real over TLS: both official host names are
// mapped by the HTTP client; the regional one onto a name that cannot resolve.
class RegionalFallback : public ::testing::Test {
 protected:
  // One set of certificates for the whole suite: openssl is slow to start.
  static void SetUpTestSuite() {
    tmp_ = new testsupport::TempDir();
    pki_ = testsupport::makeTestPKI(tmp_->path(), {"api.tollvane.ai", "api.cn.tollvane.ai", "custom.example.test"});
  }
  static void TearDownTestSuite() {
    delete tmp_;
    tmp_ = nullptr;
  }
  void SetUp() override {
    ASSERT_FALSE(pki_.rootCert.empty());
    svc_ = std::make_unique<FakeService>(FakeService::Options{pki_.chainCert, pki_.leafKey, false});
    svc_->route("*", "/api/thing", [](const RecordedRequest& r) {
      return FakeReply::Envelope({{"host", r.header("Host")}, {"method", r.method}});
    });
  }

  std::shared_ptr<base::http::Client> httpClient(std::vector<std::string> extra) {
    base::http::ClientOptions o;
    o.caFile = pki_.rootCert;
    o.timeout = std::chrono::seconds(10);
    o.connectTo = {"api.tollvane.ai:443:127.0.0.1:" + std::to_string(svc_->port())};
    o.noProxy = true;  // the mapping must not be bypassed by a proxy from the environment
    for (auto& e : extra) o.connectTo.push_back(e);
    return std::make_shared<base::http::Client>(o);
  }

  static inline testsupport::TempDir* tmp_ = nullptr;
  static inline testsupport::TestPKI pki_;
  std::unique_ptr<FakeService> svc_;
};

TEST_F(RegionalFallback, UnresolvableRegionalHostIsRetriedOnceOnTheGlobalBase) {
  auto hc = httpClient({"api.cn.tollvane.ai:443:no-such-host.invalid:443"});
  Client c = Client::New(std::string(deployment::kCNAPIBase), "bearer-1", {});
  c.WithUserID(9).WithHTTPClient(hc);
  for (std::string method : {"GET", "POST"}) {
    svc_->clearRequests();
    ojson body = {{"k", "v"}};
    auto env = c.doEnvelope(base::Context(), method, "/api/thing?x=1&y=2", method == "POST" ? &body : nullptr);
    ASSERT_TRUE(env.ok()) << env.error().message();
    EXPECT_EQ(env->data["host"], "api.tollvane.ai");
    auto reqs = svc_->requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, method);
    EXPECT_EQ(reqs[0].target, "/api/thing?x=1&y=2");
    EXPECT_EQ(reqs[0].header("Authorization"), "Bearer bearer-1");
    EXPECT_EQ(reqs[0].header("Tollvane-User-Id"), "9");
    if (method == "POST") {
      EXPECT_EQ(reqs[0].json(), body);
    }
  }
}

TEST_F(RegionalFallback, OtherFailuresAndOtherBasesAreNeverRetried) {
  std::uint16_t closedPort;
  {
    FakeService gone(FakeService::Options{"", "", false});
    closedPort = gone.port();
  }
  struct Case {
    std::string base;
    std::string mapping;
  };
  for (const Case& tc : std::vector<Case>{
           // Connection refused on the regional host.
           {std::string(deployment::kCNAPIBase), "api.cn.tollvane.ai:443:127.0.0.1:" + std::to_string(closedPort)},
           // A custom base whose host is unknown.
           {"https://custom.example.test", "custom.example.test:443:no-such-host.invalid:443"},
           // The regional host with an explicit port.
           {std::string(deployment::kCNAPIBase) + ":443", "api.cn.tollvane.ai:443:no-such-host.invalid:443"},
       }) {
    svc_->clearRequests();
    Client c = Client::New(tc.base, "t", {});
    c.WithHTTPClient(httpClient({tc.mapping}));
    base::Error err = c.doRequest(base::Context(), "GET", "/api/thing", nullptr, nullptr);
    ASSERT_TRUE(err) << tc.base;
    EXPECT_EQ(err.message().rfind("http request: ", 0), 0u) << err.message();
    EXPECT_TRUE(svc_->requests().empty()) << tc.base;
  }
}

struct Inner {
  std::int64_t ID = 0;
  std::string Name;
};
base::Error fromJSON(const ojson& j, Inner& v) { return ObjectReader(j).get("id", v.ID).get("name", v.Name).error(); }

struct Outer {
  std::string Title = "keep";
  bool Flag = false;
  std::optional<bool> Maybe;
  std::vector<Inner> Items;
  std::map<std::string, double> Ratios;
};
base::Error fromJSON(const ojson& j, Outer& v) {
  return ObjectReader(j)
      .get("title", v.Title)
      .get("flag", v.Flag)
      .get("maybe", v.Maybe)
      .get("items", v.Items)
      .get("ratios", v.Ratios)
      .error();
}

TEST(Decode, TypedRecordsFollowTheWireRules) {
  auto ok = decodeAs<Outer>(ojson::parse(
      R"({"title":null,"flag":true,"maybe":false,"items":[{"id":3,"name":"a","extra":1}],"ratios":{"auto":1.5,"x":2},"unknown":[1]})"));
  ASSERT_TRUE(ok.ok()) << ok.error().message();
  EXPECT_EQ(ok->Title, "keep");  // null leaves the field as it was
  EXPECT_TRUE(ok->Flag);
  ASSERT_TRUE(ok->Maybe.has_value());
  EXPECT_FALSE(*ok->Maybe);
  ASSERT_EQ(ok->Items.size(), 1u);
  EXPECT_EQ(ok->Items[0].ID, 3);
  EXPECT_EQ(ok->Ratios["x"], 2.0);

  struct Bad {
    std::string json, want;
  };
  for (const Bad& b : std::vector<Bad>{
           {R"({"flag":"yes"})", "json: cannot unmarshal string into field \"flag\" of type bool"},
           {R"({"items":[{"id":"7"}]})", "json: cannot unmarshal string into field \"id\" of type int64"},
           {R"({"items":[{"id":1.5}]})", "json: cannot unmarshal number 1.5 into field \"id\" of type int64"},
           {R"({"items":{}})", "json: cannot unmarshal object into field \"items\" of type array"},
           {R"([1])", "json: cannot unmarshal array into value of type object"},
       }) {
    auto r = decodeAs<Outer>(ojson::parse(b.json));
    ASSERT_FALSE(r.ok()) << b.json;
    EXPECT_EQ(r.error().message(), b.want);
  }
}

// A lenient member is taken only when fromJSON takes it; anything else leaves
// the field as it was. The OAuth answer and the update-check cache used to
// read a number past int64 as a negative one.
TEST(Decode, LenientMembersAreTakenOnlyWhenUsable) {
  struct Case {
    std::string json;
    std::int64_t number;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"n":5,"s":"x"})", 5, "x"},
           {R"({"n":-3,"s":""})", -3, ""},
           {R"({"n":null,"s":null})", 9, "keep"},
           {R"({})", 9, "keep"},
           {R"({"n":"5","s":5})", 9, "keep"},
           {R"({"n":1.5,"s":true})", 9, "keep"},
           {R"({"n":18446744073709551615,"s":["x"]})", 9, "keep"},
           {R"({"n":9223372036854775807})", 9223372036854775807, "keep"},
           {R"([{"n":5}])", 9, "keep"},
       }) {
    std::int64_t number = 9;
    std::string text = "keep";
    const ojson j = ojson::parse(c.json);
    readLenient(j, "n", number);
    readLenient(j, "s", text);
    EXPECT_EQ(number, c.number) << c.json;
    EXPECT_EQ(text, c.text) << c.json;
  }
}

}  // namespace
}  // namespace tollvane::api
