// `use claude` and `use codex` in their default transparent mode, in-process:
// the launcher double stands in for the tool and calls the vendor origin
// through the connector with the environment the tool was given, trusting
// only the launch's bundle; the fake service is the relay.
#include "cli/cmd/use/transparent.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "base/fs.h"
#include "base/http.h"
#include "cli/cmd/use/use.h"
#include "cli/internal/tools/writers.h"
#include "fake_context.h"
#include "temp_env.h"
#include "tests/support/fake_service.h"
#include "tests/tools/tools_test_util.h"

namespace tollvane::cmd {
namespace {

namespace fs = std::filesystem;
using testsupport::FakeReply;
using testsupport::ojson;

const std::string kTransparentRelayKey = "sk-relay-transparent-1";

class TransparentLaunch : public testing_env::TempConfigEnv {
 protected:
  void SetUp() override {
    TempConfigEnv::SetUp();
    f_.env.put("NO_PROXY", "127.0.0.1").put("PATH", bin_.path().string() + ":/usr/bin:/bin");
    svc_.setTokens({ojson{{"id", 7},
                          {"key", kTransparentRelayKey},
                          {"status", 1},
                          {"name", "default"},
                          {"group", ""},
                          {"system_managed", true}}});
    svc_.setRelayKeys({kTransparentRelayKey});
    svc_.setRelayReply("TRANSPARENT-OK");
    svc_.setModels({ojson{{"id", "claude-sonnet-4"}, {"supported_endpoint_types", {"anthropic"}}},
                    ojson{{"id", "gpt-5"}, {"supported_endpoint_types", {"openai", "openai-response"}}}});
    config::Credentials c;
    c.APIBase = svc_.url();
    c.AccessToken = "access-1";
    c.UserID = 42;
    ASSERT_FALSE(store().Save(c));
    for (const char* exec : {"claude", "codex"}) tools::testutil::writeScript(bin_.path(), exec, "exit 0");
  }

  // What the tool would send: its vendor URL through its HTTPS_PROXY,
  // trusting its CA variable.
  base::Result<base::http::Response> callAsTool(const app::ToolRun& run, const std::string& caVar,
                                                const std::string& url, const std::string& body) {
    base::http::ClientOptions o;
    o.proxy = run.overlay.at("HTTPS_PROXY");
    o.caFile = run.overlay.at(caVar);
    o.timeout = std::chrono::seconds(20);
    base::http::Request req("POST", url, body);
    req.headers.set("Content-Type", "application/json");
    req.headers.set("Authorization", "Bearer " + std::string(tools::kTransparentPlaceholderKey));
    return base::http::Client(o).send(base::Context::Background(), req, 1 << 20);
  }

  std::string connectorLog() {
    auto text = base::readFile(configDir_ / "connector.log");
    return text ? *text : "";
  }

  testsupport::TempDir bin_;
  testsupport::FakeService svc_;
  testing_env::FakeContext f_{home_};
};

TEST_F(TransparentLaunch, ClaudeReachesTheRelayThroughTheConnectorWithoutSeeingTheKey) {
  std::string caPath, proxyURL;
  base::Result<base::http::Response> answer = base::Error::New("not called");
  f_.launcher.whileRunning = [&](const app::ToolRun& run) {
    caPath = run.overlay.at("NODE_EXTRA_CA_CERTS");
    proxyURL = run.overlay.at("HTTPS_PROXY");
    answer = callAsTool(run, "NODE_EXTRA_CA_CERTS", "https://api.anthropic.com/v1/messages",
                        R"({"model":"claude-sonnet-4","max_tokens":8,"messages":[{"role":"user","content":"hi"}]})");
  };
  base::Error e = use(f_.ctx, {"claude", "--", "-p", "hi"}, true);
  ASSERT_FALSE(e) << e.message();
  ASSERT_EQ(f_.launcher.runs.size(), 1u);
  const auto& run = f_.launcher.runs.front();

  ASSERT_TRUE(answer.ok()) << answer.error().message() << "\n" << connectorLog();
  EXPECT_EQ(answer->status, 200) << answer->body;
  EXPECT_NE(answer->body.find("TRANSPARENT-OK"), std::string::npos) << answer->body;
  auto calls = svc_.relayCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].authorization, "Bearer " + kTransparentRelayKey);

  // The tool's environment: the connector with its credential, the bundle,
  // the placeholder; the key nowhere.
  EXPECT_EQ(proxyURL.rfind("http://tollvane:", 0), 0u) << proxyURL;
  EXPECT_EQ(run.overlay.at("https_proxy"), proxyURL);
  EXPECT_EQ(run.overlay.at("ANTHROPIC_BASE_URL"), "https://api.anthropic.com");
  EXPECT_EQ(run.overlay.at("ANTHROPIC_AUTH_TOKEN"), tools::kTransparentPlaceholderKey);
  EXPECT_EQ(fs::path(caPath).parent_path(), configDir_ / "connector");
  for (const auto& [k, v] : run.overlay) EXPECT_EQ(v.find(kTransparentRelayKey), std::string::npos) << k;
  for (const char* gone : {"TOLLVANE_RELAY_KEY", "HTTP_PROXY", "ALL_PROXY", "NO_PROXY", "no_proxy"}) {
    EXPECT_NE(std::find(run.removals.begin(), run.removals.end(), gone), run.removals.end()) << gone;
  }

  // The launch line names the chain; the clean-up removed the bundle.
  const std::string log = connectorLog();
  EXPECT_NE(log.find("launch: claude via http://127.0.0.1:"), std::string::npos) << log;
  EXPECT_NE(log.find(" → " + svc_.url()), std::string::npos) << log;
  EXPECT_EQ(log.find(kTransparentRelayKey), std::string::npos);
  EXPECT_FALSE(fs::exists(caPath));
}

TEST_F(TransparentLaunch, CodexCallsOnTheOpenAIOriginAreRelayed) {
  f_.ctx.hooks.launch.codexModelMetadata = []() -> base::Result<std::string> {
    return std::string(R"({"models":[{"slug":"gpt-5"}]})");
  };
  base::Result<base::http::Response> answer = base::Error::New("not called");
  f_.launcher.whileRunning = [&](const app::ToolRun& run) {
    answer = callAsTool(run, "CODEX_CA_CERTIFICATE", "https://api.openai.com/v1/responses",
                        R"({"model":"gpt-5","input":"hi"})");
  };
  base::Error e = use(f_.ctx, {"codex", "--", "exec", "hi"}, true);
  ASSERT_FALSE(e) << e.message();
  ASSERT_TRUE(answer.ok()) << answer.error().message() << "\n" << connectorLog();
  EXPECT_EQ(answer->status, 200) << answer->body;
  auto calls = svc_.relayCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].api, "openai-responses");
  EXPECT_EQ(calls[0].authorization, "Bearer " + kTransparentRelayKey);
  const auto& overlay = f_.launcher.runs.front().overlay;
  EXPECT_EQ(overlay.at("OPENAI_API_KEY"), tools::kTransparentPlaceholderKey);
  for (const auto& [k, v] : overlay) EXPECT_EQ(v.find(kTransparentRelayKey), std::string::npos) << k;
}

// With --sanitize the connector relays to the launch's sanitizer, which
// masks the key in the prompt before the relay sees it and puts it back in
// the answer the tool reads.
TEST_F(TransparentLaunch, SanitizeChainsTheConnectorThroughTheSanitizer) {
  const std::string secret = "sk-ant-api03-chainSecretValue0123456789abcdef";
  // The relay echoes the prompt it received, placeholders and all.
  svc_.route("POST", "/v1/messages", [](const testsupport::RecordedRequest& r) {
    const ojson body = ojson::parse(r.body, nullptr, false);
    const std::string prompt = body.is_discarded() ? "" : body["messages"][0]["content"].get<std::string>();
    return FakeReply::JSON({{"id", "msg_1"},
                            {"type", "message"},
                            {"role", "assistant"},
                            {"model", "claude-sonnet-4"},
                            {"content", {ojson{{"type", "text"}, {"text", "echo: " + prompt}}}},
                            {"stop_reason", "end_turn"}});
  });
  base::Result<base::http::Response> answer = base::Error::New("not called");
  f_.launcher.whileRunning = [&](const app::ToolRun& run) {
    answer = callAsTool(
        run, "NODE_EXTRA_CA_CERTS", "https://api.anthropic.com/v1/messages",
        R"({"model":"claude-sonnet-4","max_tokens":8,"messages":[{"role":"user","content":"key )" + secret + R"("}]})");
  };
  base::Error e = use(f_.ctx, {"claude", "--sanitize", "--", "-p", "hi"}, true);
  ASSERT_FALSE(e) << e.message();

  const auto sent = svc_.requests("POST", "/v1/messages");
  ASSERT_EQ(sent.size(), 1u) << connectorLog();
  EXPECT_EQ(sent[0].body.find(secret), std::string::npos) << "the key reached the relay";
  EXPECT_NE(sent[0].body.find("<<__TOLLVANE_SECRET_"), std::string::npos) << sent[0].body;
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + kTransparentRelayKey);
  ASSERT_TRUE(answer.ok()) << answer.error().message() << "\n" << connectorLog();
  EXPECT_EQ(answer->status, 200) << answer->body;
  EXPECT_NE(answer->body.find("echo: key " + secret), std::string::npos) << answer->body;
  EXPECT_EQ(answer->body.find("<<__TOLLVANE_SECRET_"), std::string::npos) << answer->body;

  // connector → sanitizer → relay, and no catalogue proxy beside them.
  const std::string log = connectorLog();
  EXPECT_TRUE(std::regex_search(log, std::regex("launch: claude via http://127\\.0\\.0\\.1:\\d+ → "
                                                "http://127\\.0\\.0\\.1:\\d+ → " +
                                                std::regex_replace(svc_.url(), std::regex("\\."), "\\.") + "\n")))
      << log;
}

TEST_F(TransparentLaunch, OnlyAllProxySetFallsBackToTheInjectedPath) {
  f_.env.put("ALL_PROXY", "http://proxy.invalid:3128");
  base::Error e = use(f_.ctx, {"claude"}, true);
  ASSERT_FALSE(e) << e.message();
  EXPECT_NE(f_.out.str().find("Note: ALL_PROXY is your only proxy setting"), std::string::npos) << f_.out.str();
  EXPECT_EQ(f_.launcher.runs.front().overlay.count("HTTPS_PROXY"), 0u);
}

TEST_F(TransparentLaunch, BundleCarriesTheCAThenEachNamedFileOnce) {
  testsupport::TempDir extra;
  std::ofstream(extra / "corp.pem") << "CORP\n";
  std::ofstream(extra / "empty.pem");
  f_.env.set("NODE_EXTRA_CA_CERTS", (extra / "corp.pem").string());
  f_.env.set("SSL_CERT_FILE", " " + (extra / "corp.pem").string() + " ");
  f_.env.set("CODEX_CA_CERTIFICATE", (extra / "empty.pem").string());
  auto path = writeTransparentCABundle(f_.env, f_.ctx.config, "CA-PEM\n");
  ASSERT_TRUE(path.ok()) << path.error().message();
  EXPECT_EQ(*base::readFile(*path), "CA-PEM\n\nCORP\n");
  EXPECT_EQ(fs::status(*path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const std::string name = fs::path(*path).filename().string();
  EXPECT_TRUE(name.starts_with("ca-") && name.ends_with(".pem")) << name;

  testing_env::FakeContext bare{home_};
  auto alone = writeTransparentCABundle(bare.env, bare.ctx.config, "CA-PEM\n");
  ASSERT_TRUE(alone.ok());
  EXPECT_EQ(*base::readFile(*alone), "CA-PEM\n");
  EXPECT_NE(*alone, *path);
}

TEST_F(TransparentLaunch, SweepRemovesOnlyOldBundles) {
  const fs::path dir = configDir_ / "connector";
  fs::create_directories(dir / "ca-folder.pem");
  struct Case {
    std::string name;
    int ageDays;
    bool kept;
  };
  const Case cases[] = {
      {"ca-old.pem", 32, false}, {"ca-recent.pem", 30, true}, {"xa-old.pem", 32, true}, {"ca-old.txt", 32, true}};
  for (const Case& c : cases) {
    std::ofstream(dir / c.name) << "x";
    fs::last_write_time(dir / c.name, fs::file_time_type::clock::now() - std::chrono::hours(24 * c.ageDays));
  }
  sweepStaleConnectorCABundles(config::Store(configDir_));
  for (const Case& c : cases) EXPECT_EQ(fs::exists(dir / c.name), c.kept) << c.name;
  EXPECT_TRUE(fs::is_directory(dir / "ca-folder.pem"));
}

TEST_F(TransparentLaunch, StopRunsOnceAndClosesThePort) {
  auto s = startTransparentConnector(f_.env, f_.ctx.config, svc_.url(), svc_.url(), kTransparentRelayKey);
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(s->proxyURL.rfind("http://127.0.0.1:", 0), 0u);
  ASSERT_TRUE(fs::exists(s->caPath));
  s->stop();
  s->stop();
  EXPECT_FALSE(fs::exists(s->caPath));
  base::http::ClientOptions o;
  o.proxy = s->credentialProxyURL;
  o.timeout = std::chrono::seconds(5);
  auto after = base::http::Client(o).send(base::Context::Background(),
                                          base::http::Request("GET", "https://api.anthropic.com/v1/models"), 1024);
  EXPECT_FALSE(after.ok()) << "the connector still answers after its stop";
}

TEST(TransparentTopology, JoinsTheChain) {
  EXPECT_EQ(transparentTopology("http://127.0.0.1:1", {"http://127.0.0.1:2"}, "https://api.example"),
            "http://127.0.0.1:1 → http://127.0.0.1:2 → https://api.example");
  EXPECT_EQ(transparentTopology("http://127.0.0.1:1", {}, "https://api.example"),
            "http://127.0.0.1:1 → https://api.example");
}

}  // namespace
}  // namespace tollvane::cmd
