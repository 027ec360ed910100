// The official OpenAI, Anthropic and Google Gen AI npm clients (pinned in
// npm-tools.txt) talk to a standing `tollvane proxy` in front of the fake
// relay, buffered and streamed, with a prompt that holds an API key. The
// relay answers with the placeholder it received; it must never see the key,
// and every client must read its own key back.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "base/json.h"
#include "sdk/sanitizer/placeholder.h"
#include "tests/peers/npm_tool_peers.h"

namespace tollvane::tools::peers {
namespace {

using base::ojson;

const std::string kSecret = "sk-ant-api03-sdkPeerSecretValue0123456789abcdef";

class SDKClientsPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = {{"PATH", "/usr/bin:/bin"},
            {"HOME", (tmp_.path() / "home").string()},
            {"XDG_CONFIG_HOME", (tmp_.path() / "xdg").string()},
            {"TOLLVANE_NO_UPDATE_CHECK", "1"}};
  }
  void TearDown() override {
    (void)run({"proxy", "stop"});
    // A proxy the stop could not reach is ended here.
    for (const auto& p : platform::listProcesses()) {
      for (const auto& a : p.argv) {
        if (a == relay_.url()) (void)platform::terminateProcess(p.pid, true);
      }
    }
  }

  platform::Captured run(const std::vector<std::string>& words) {
    platform::SpawnOptions opt;
    opt.argv = {TOLLVANE_BIN};
    opt.argv.insert(opt.argv.end(), words.begin(), words.end());
    opt.env = env_;
    opt.in = platform::Stdio::Null;
    auto r = platform::run(opt, std::chrono::seconds(30));
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() ? *r : platform::Captured{};
  }

  testsupport::TempDir tmp_;
  platform::Env env_;
  testsupport::FakeService relay_{testsupport::FakeService::Options{.defaults = false}};
  PlaceholderEchoRelay echo_{relay_};
};

TEST_F(SDKClientsPeers, SecretsAreMaskedUpstreamAndRestoredInEveryReply) {
  std::string why;
  const auto openai = npmPeerTool("openai", "openai", why);
  if (!openai) GTEST_SKIP() << why;
  const auto anthropic = npmPeerTool("@anthropic-ai/sdk", "@anthropic-ai/sdk", why);
  if (!anthropic) GTEST_SKIP() << why;
  const auto genai = npmPeerTool("@google/genai", "@google/genai", why);
  if (!genai) GTEST_SKIP() << why;
  const fs::path node = nodeBinDir("22", why);  // the clients need Node.js 22
  if (node.empty()) GTEST_SKIP() << why;

  auto started = run({"proxy", "start", "--detach", "--listen", "127.0.0.1:0", "--upstream", relay_.url()});
  ASSERT_EQ(started.status.shellStatus(), 0) << started.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(started.out, m, std::regex(R"(listen=(127\.0\.0\.1:\d+))"))) << started.out;

  platform::SpawnOptions opt;
  opt.argv = {(node / "node").string(),
              (fs::path(TOLLVANE_SOURCE_DIR) / "tests" / "peers" / "sdk_clients.mjs").string(),
              openai->string(),
              anthropic->string(),
              genai->string(),
              "http://" + m[1].str(),
              kSecret};
  opt.env = {{"PATH", node.string() + ":/usr/bin:/bin"}, {"HOME", (tmp_.path() / "home").string()}};
  opt.in = platform::Stdio::Null;
  auto r = platform::run(opt, std::chrono::seconds(120));
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_EQ(r->status.shellStatus(), 0) << r->err;
  const ojson out = ojson::parse(r->out, nullptr, false);
  ASSERT_TRUE(out.is_object()) << r->out << r->err;

  for (const char* client : {"openai", "openai_stream", "anthropic", "anthropic_stream", "genai", "genai_stream"}) {
    ASSERT_TRUE(out.contains(client)) << client;
    ASSERT_TRUE(out[client].is_string()) << client << ": " << out[client].dump();
    const std::string text = out[client];
    EXPECT_EQ(text, "You said " + kSecret + ".") << client;
  }

  const auto calls = echo_.calls();
  ASSERT_EQ(calls.size(), 6u);
  std::map<std::string, int> streamedByAPI;
  for (const auto& c : calls) {
    EXPECT_EQ(c.body.find(kSecret), std::string::npos) << c.api << " received the key: " << c.body;
    EXPECT_NE(c.body.find(sanitizer::kPlaceholderPrefix), std::string::npos) << c.api << ": " << c.body;
    streamedByAPI[c.api] += c.stream ? 1 : 0;
  }
  EXPECT_EQ(streamedByAPI, (std::map<std::string, int>{{"anthropic", 1}, {"gemini", 1}, {"openai-chat", 1}}));
}

}  // namespace
}  // namespace tollvane::tools::peers
