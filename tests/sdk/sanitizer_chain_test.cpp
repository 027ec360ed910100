// A coding tool's request through the whole `use --sanitize` chain: the tool
// (the libcurl client of base/http) speaks through the intercepting
// connector, which relays to the sanitizer, which forwards to the fake relay.
#include <fstream>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "base/http.h"
#include "sdk/connector/connector.h"
#include "sdk/sanitizer/placeholder.h"
#include "sdk/sanitizer/server.h"
#include "tests/support/fake_service.h"
#include "tests/support/temp_dir.h"

namespace tollvane {
namespace {

using testsupport::FakeReply;
using testsupport::FakeService;

constexpr const char* kCredential = "tollvane:launch-secret";
const std::string kAntKey = "sk-ant-api03-abcdefghijklmnopqrstuvwx";

class SanitizerChain : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = sanitizer::Server::New(
        sanitizer::Config{.Listen = "127.0.0.1:0", .UpstreamBase = relay.url(), .Logger = [](std::string_view) {}});
    ASSERT_TRUE(made.ok()) << made.error().message();
    sanitizer = *made;
    auto bound = sanitizer->Listen();
    ASSERT_TRUE(bound.ok());
    serving =
        std::async(std::launch::async, [this] { return sanitizer->Serve(base::Context().withStop(stop.get_token())); });

    auto reg = connector::Registry::New(connector::DefaultTargets());
    ASSERT_TRUE(reg.ok());
    auto c = connector::Server::New({.upstream = "http://" + *bound,
                                     .relayDestination = relay.url(),
                                     .token = "relay-key",
                                     .registry = *reg,
                                     .proxyCredential = kCredential});
    ASSERT_TRUE(c.ok()) << c.error().message();
    conn = *c;
    conn->proxyForRequest = connector::proxyRuleFromValues("", "");
    ASSERT_FALSE(conn->Serve());
    bundle = (home.home() / "connector-ca.pem").string();
    std::ofstream(bundle) << conn->CACertificatePEM();
  }
  void TearDown() override {
    if (conn) conn->Shutdown();
    stop.request_stop();
    if (serving.valid()) serving.wait();
  }

  base::Result<base::http::Response> toolPost(const std::string& url, const std::string& body) {
    base::http::ClientOptions o;
    o.caFile = bundle;
    o.proxy = "http://" + std::string(kCredential) + "@" + conn->address();
    o.timeout = std::chrono::seconds(20);
    base::http::Request req("POST", url, body);
    req.headers.set("Content-Type", "application/json");
    return base::http::Client(o).send(base::Context::Background(), req, 1 << 20);
  }

  testsupport::ProcessHome home;
  FakeService relay{FakeService::Options{.defaults = false}};
  std::shared_ptr<sanitizer::Server> sanitizer;
  std::stop_source stop;
  std::future<base::Error> serving;
  std::shared_ptr<connector::Server> conn;
  std::string bundle;
};

TEST_F(SanitizerChain, AnEncodedPathIsSanitisedToo) {
  const std::string body = R"({"messages":[{"role":"user","content":"key )" + kAntKey + R"("}]})";
  for (const std::string path : {"/v1/messages", "/v1/%6Dessages", "/v1%2Fmessages"}) {
    auto res = toolPost("https://api.anthropic.com" + path, body);
    // Whatever the relay answers (the fake one routes by the raw path).
    ASSERT_TRUE(res.ok()) << path << ": " << res.error().message();
    const auto seen = relay.lastRequest();
    ASSERT_TRUE(seen) << path;
    EXPECT_EQ(seen->path, path);
    EXPECT_EQ(seen->body.find(kAntKey), std::string::npos) << path << ": the key left the machine";
    EXPECT_NE(seen->body.find(sanitizer::kPlaceholderPrefix), std::string::npos) << path;
  }
}

}  // namespace
}  // namespace tollvane
