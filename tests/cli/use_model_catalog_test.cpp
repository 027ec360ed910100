// The launch's own model catalogue: aliases, the alias rewrite of request
// bodies, the catalogue answers, and the loopback reverse proxy to the relay.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fstream>
#include <sstream>

#include "base/crypto.h"
#include "base/http.h"
#include "base/json.h"
#include "cli/cmd/use/model_catalog.h"
#include "sdk/config/config.h"
#include "tests/support/fake_service.h"
#include "tests/support/temp_dir.h"

namespace tollvane::cmd {
namespace {

tools::Model model(std::string id, std::vector<std::string> types = {}) {
  tools::Model m;
  m.ID = std::move(id);
  m.OwnedBy = "owner";
  m.SupportedEndpointTypes = std::move(types);
  return m;
}

TEST(ModelCatalog, ClaudeAliases) {
  const std::string real = "deepseek/v3:free";
  const std::string alias = claudeModelAlias(real);
  EXPECT_EQ(alias, "claude-tollvane-deepseek-v3-free-" + base::hexEncode(base::sha256(real).substr(0, 4)));
  EXPECT_EQ(claudeModelAlias("gpt-5.1").rfind("claude-tollvane-gpt-5.1-", 0), 0u);
  EXPECT_EQ(claudeModelAlias("é").substr(0, 18), "claude-tollvane---");  // one "-" per character
  EXPECT_LE(claudeModelAlias(std::string(200, 'x')).size(), 73u);

  auto [published, aliases] = claudeCatalogModels({model("claude-opus-4"), model("Claude-Haiku"), model(real)});
  ASSERT_EQ(published.size(), 3u);
  EXPECT_EQ(published[0].ID, "claude-opus-4");
  EXPECT_EQ(published[1].ID, "Claude-Haiku");
  EXPECT_EQ(published[2].ID, alias);
  EXPECT_EQ(published[2].DisplayName, real);
  EXPECT_EQ(aliases, (AliasMap{{alias, real}}));
}

TEST(ModelCatalog, AnswersAreSortedGoJSON) {
  auto one = model("a<b", {"openai"});
  EXPECT_EQ(catalogModelJSON(one),
            "{\"created_at\":\"1970-01-01T00:00:00Z\",\"display_name\":\"a\\u003cb\",\"id\":\"a\\u003cb\","
            "\"object\":\"model\",\"owned_by\":\"owner\",\"supported_endpoint_types\":[\"openai\"],\"type\":\"model\"}"
            "\n");
  EXPECT_EQ(catalogListJSON({}), "{\"data\":[],\"has_more\":false,\"object\":\"list\"}\n");
  auto list = base::parseStrict(catalogListJSON({model("x"), model("y")}));
  ASSERT_TRUE(list.ok());
  EXPECT_EQ((*list)["first_id"], "x");
  EXPECT_EQ((*list)["last_id"], "y");
  EXPECT_TRUE((*list)["data"][0]["supported_endpoint_types"].is_null());
}

TEST(ModelCatalog, TopLevelMemberSearch) {
  struct Case {
    std::string body;
    std::optional<std::string> value;
  } cases[] = {
      {R"({"model":"a"})", R"("a")"},
      {R"( { "x" : {"model":"n"}, "model" : "top" } )", R"("top")"},
      {R"({"model":1,"model":"second"})", R"("second")"},
      {R"({"m\u006fdel":"esc"})", R"("esc")"},
      {R"({"a":[1,{"b":"]"}],"model":"after"})", R"("after")"},
      {R"(["model","a"])", std::nullopt},
      {R"({"model":)", std::nullopt},
      {R"({"a":1 "model":"x"})", std::nullopt},
      {R"({"model":"unterminated)", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = topLevelStringValueRange(c.body, "model");
    if (!c.value) {
      EXPECT_FALSE(r) << c.body;
      continue;
    }
    ASSERT_TRUE(r) << c.body;
    EXPECT_EQ(c.body.substr(r->start, r->end - r->start), *c.value) << c.body;
  }
  EXPECT_EQ(jsonValueEnd("12 ,", 0), 2u);
  EXPECT_EQ(jsonValueEnd(",", 0), std::nullopt);
  EXPECT_EQ(jsonValueEnd("[1,[2]]x", 0), 7u);
  EXPECT_EQ(jsonValueEnd("", 0), std::nullopt);
}

TEST(ModelCatalog, AliasRewriteKeepsEverythingElse) {
  AliasMap aliases{{"claude-tollvane-x-1", "deep/seek<&>"}};
  base::server::Request req;
  req.method = "POST";
  req.headers.set("Content-Length", "1");
  req.body = R"({ "metadata": {"model":"claude-tollvane-x-1"}, "model" : "claude-tollvane-x-\u0031", "n": 1 })";
  ASSERT_FALSE(rewriteModelAlias(req, aliases));
  EXPECT_EQ(req.body,
            R"({ "metadata": {"model":"claude-tollvane-x-1"}, "model" : "deep/seek\u003c\u0026\u003e", "n": 1 })");
  EXPECT_EQ(req.headers.get("Content-Length"), std::to_string(req.body.size()));

  base::server::Request other = req;
  other.body = R"({"model":"not-an-alias"})";
  ASSERT_FALSE(rewriteModelAlias(other, aliases));
  EXPECT_EQ(other.body, R"({"model":"not-an-alias"})");

  base::server::Request big;
  big.method = "POST";
  big.body = std::string(kAliasRewriteLimit + 1, ' ');
  auto err = rewriteModelAlias(big, aliases);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "request body exceeds 64 MiB alias-rewrite limit");
}

class CatalogProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    relay_.route("POST", "/v1/messages", [](const testsupport::RecordedRequest& r) {
      return testsupport::FakeReply::Text("relay saw " + r.body);
    });
    relay_.route("POST", "/v1/models", testsupport::FakeReply::Text("relay models"));
    auto [published, aliases] = claudeCatalogModels({model("claude-opus-4"), model("deepseek/v3:free")});
    alias_ = published[1].ID;
    logger_ = LaunchLogger::open(config::Store(home_.configDir()), "model-catalog.log");
    auto proxy =
        startModelCatalogProxy(relay_.url() + "/", modelCatalogTransform(published, aliases, logger_), logger_);
    ASSERT_TRUE(proxy.ok()) << proxy.error().message();
    proxy_ = *proxy;
  }
  void TearDown() override {
    if (proxy_.stop) proxy_.stop();
  }
  base::http::Response send(const std::string& method, const std::string& path, std::optional<std::string> body = {},
                            std::vector<std::pair<std::string, std::string>> headers = {}) {
    base::http::ClientOptions o;
    o.noProxy = true;
    base::http::Client c(o);
    base::http::Request req(method, proxy_.url + path, std::move(body));
    for (auto& [k, v] : headers) req.headers.set(k, v);
    auto r = c.send(base::Context::Background(), req, 1 << 20);
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() ? *r : base::http::Response{};
  }
  std::string log() {
    std::ifstream in(home_.configDir() / "model-catalog.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  testsupport::TempHome home_;
  testsupport::FakeService relay_;
  std::shared_ptr<LaunchLogger> logger_;
  CatalogProxy proxy_;
  std::string alias_;
};

TEST_F(CatalogProxyTest, AnswersTheCatalogueLocally) {
  auto list = send("GET", "/v1/models");
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(list.headers.get("Content-Type"), "application/json");
  auto j = base::parseStrict(list.body);
  ASSERT_TRUE(j.ok());
  EXPECT_EQ((*j)["data"].size(), 2u);
  EXPECT_EQ(relay_.count("GET", "/v1/models"), 0u);

  auto one = send("GET", "/v1/models/" + alias_);
  EXPECT_EQ(one.status, 200);
  EXPECT_EQ((*base::parseStrict(one.body))["display_name"], "deepseek/v3:free");
  auto missing = send("GET", "/v1/models/nope");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "404 page not found\n");

  auto posted = send("POST", "/v1/models", std::string("{}"));
  EXPECT_EQ(posted.body, "relay models");
}

TEST_F(CatalogProxyTest, RewritesAliasesOnTheWayToTheRelay) {
  auto r = send("POST", "/v1/messages?beta=true", R"({"model":")" + alias_ + R"(","max_tokens":1})",
                {{"Content-Type", "application/json"}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"(relay saw {"model":"deepseek/v3:free","max_tokens":1})");
  auto seen = relay_.requests("POST", "/v1/messages");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].query, "beta=true");
  EXPECT_EQ(seen[0].header("Host"), "127.0.0.1:" + std::to_string(relay_.port()));
  EXPECT_EQ(seen[0].header("X-Forwarded-For"), "127.0.0.1");

  auto gz = send("POST", "/v1/messages", R"({"model":")" + alias_ + R"("})", {{"Content-Encoding", "gzip"}});
  EXPECT_EQ(gz.body, R"(relay saw {"model":")" + alias_ + R"("})");
  logger_->close();
  EXPECT_NE(log().find("model catalog: /v1/messages body is gzip-encoded; alias rewrite skipped"), std::string::npos)
      << log();
}

TEST_F(CatalogProxyTest, StopLetsARunningRequestFinish) {
  std::atomic<bool> arrived{false};
  relay_.route("POST", "/v1/slow", [&](const testsupport::RecordedRequest&) {
    arrived = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return testsupport::FakeReply::Text("slow answer");
  });
  base::http::Response r;
  std::thread client([&] { r = send("POST", "/v1/slow", std::string("{}")); });
  while (!arrived) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  proxy_.stop();
  client.join();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "slow answer");
}

TEST(CatalogProxy, UnreachableUpstreamAnswers502) {
  testsupport::TempHome home;
  std::uint16_t deadPort;
  {
    testsupport::FakeService gone;
    deadPort = gone.port();
  }
  auto logger = LaunchLogger::open(config::Store(home.configDir()), "model-catalog.log");
  auto proxy = startModelCatalogProxy("http://127.0.0.1:" + std::to_string(deadPort),
                                      modelCatalogTransform({}, {}, logger), logger);
  ASSERT_TRUE(proxy.ok());
  base::http::ClientOptions o;
  o.noProxy = true;
  base::http::Client c(o);
  auto r = c.send(base::Context::Background(), base::http::Request("POST", proxy->url + "/v1/messages", "{}"), 1024);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 502);
  EXPECT_EQ(r->body, "model catalog upstream unavailable\n");
  proxy->stop();
  proxy->stop();  // once only
  logger->close();
  std::ifstream in(home.configDir() / "model-catalog.log");
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_NE(
      ss.str().find("model catalog: relay POST /v1/messages to 127.0.0.1:" + std::to_string(deadPort) + " failed: "),
      std::string::npos)
      << ss.str();
  EXPECT_NE(ss.str().find("model catalog: listening on http://127.0.0.1:"), std::string::npos);
}

TEST(CatalogProxy, RefusesAnUpstreamWithoutHost) {
  auto r = startModelCatalogProxy("not a url", nullptr, nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message().rfind("parse model catalog proxy upstream \"not a url\": ", 0), 0u);
}

}  // namespace
}  // namespace tollvane::cmd
