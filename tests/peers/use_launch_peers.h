// Real AI tools launched by the built `tollvane use`: a private folder with a
// home, a work folder and a signed-in configuration, the fake service as the
// relay with one accepted relay key and a small catalogue, and the launch
// itself with standard input closed.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "tests/peers/npm_tool_peers.h"

namespace tollvane::tools::peers {

class UseLaunchPeers : public ::testing::Test {
 protected:
  // `folder` names the private folder's prefix.
  explicit UseLaunchPeers(std::string folder) : folder_(std::move(folder)) {}

  void SetUp() override {
    using base::ojson;
    (void)peersCache();
    root_ = privatePeerFolder(folder_);
    ASSERT_FALSE(root_.empty());
    for (const char* d : {"home", "work", "wrap"}) fs::create_directories(root_ / d);
    service_.setRelayKeys({kPeerRelayKey});
    service_.setRelayReply(kPeerReply);
    service_.setTokens({ojson{{"id", 3},
                              {"key", kPeerRelayKey},
                              {"status", 1},
                              {"name", "default"},
                              {"group", ""},
                              {"system_managed", true}}});
    service_.setModels(
        {ojson{{"id", "claude-sonnet-4-5"}, {"owned_by", "anthropic"}, {"supported_endpoint_types", {"anthropic"}}},
         ojson{{"id", "gpt-5.2"},
               {"owned_by", "openai"},
               {"supported_endpoint_types", {"openai", "openai-response"}},
               {"context_window", 400000},
               {"max_output", 128000}},
         ojson{{"id", "gemini-2.5-pro"}, {"owned_by", "google"}, {"supported_endpoint_types", {"gemini"}}}});
    config_ = root_ / "xdg" / "tollvane";
    fs::create_directories(config_);
    std::ofstream(config_ / "credentials.json")
        << ojson{{"api_base", service_.url()}, {"access_token", "access-1"}, {"user_id", 42}}.dump();
    fs::permissions(config_ / "credentials.json", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Installs the pinned tool; the launch then finds it on PATH (behind the
  // wrappers of the folder "wrap").
  bool haveTool(const std::string& bin, const std::string& package, std::string& why) {
    auto exe = npmPeerTool(bin, package, why);
    if (!exe) return false;
    toolExe_ = *exe;
    toolDir_ = exe->parent_path();
    return true;
  }

  // `tollvane use <words>` from the work folder, with `extra` added to the
  // environment and `input` on standard input (closed when empty).
  platform::Captured use(const std::vector<std::string>& words, const platform::Env& extra = {},
                         std::string_view input = {}) {
    platform::SpawnOptions opt;
    opt.argv = {TOLLVANE_BIN, "use"};
    opt.argv.insert(opt.argv.end(), words.begin(), words.end());
    platform::Env env{{"PATH", (root_ / "wrap").string() + ":" + toolDir_.string() + ":/usr/local/bin:/usr/bin:/bin"},
                      {"HOME", (root_ / "home").string()},
                      {"XDG_CONFIG_HOME", (root_ / "xdg").string()},
                      {"TOLLVANE_NO_UPDATE_CHECK", "1"},
                      {"TERM", "dumb"}};
    env.insert(env.end(), extra.begin(), extra.end());
    opt.env = std::move(env);
    opt.cwd = root_ / "work";
    opt.in = input.empty() ? platform::Stdio::Null : platform::Stdio::Pipe;
    opt.newProcessGroup = true;
    auto res = platform::run(opt, std::chrono::seconds(180), input);
    EXPECT_TRUE(res.ok()) << (res.ok() ? "" : res.error().message());
    if (!res) return {};
    EXPECT_FALSE(res->timedOut) << "tool did not finish; stderr: " << res->err;
    return *res;
  }

  // A sanitized turn: the tool exited well and printed the relay's echo with
  // `secret` restored; every relay call carried the relay key, none carried the secret, and a
  // placeholder stood in for it.
  void expectMaskedTurn(const platform::Captured& out, const std::vector<testsupport::RelayCall>& calls,
                        const std::string& secret, const std::string& context = "") {
    EXPECT_EQ(out.status.shellStatus(), 0) << out.out << "\n" << out.err << "\n" << context;
    const std::string echo = "You said " + secret;
    EXPECT_NE(out.out.find(echo), std::string::npos) << out.out << "\n" << out.err;
    ASSERT_FALSE(calls.empty()) << out.err << "\n" << context;
    bool sawPlaceholder = false;
    for (const auto& call : calls) {
      EXPECT_EQ(call.authorization, "Bearer " + kPeerRelayKey) << call.path;
      EXPECT_EQ(call.body.find(secret), std::string::npos) << "the key reached the relay: " << call.body;
      sawPlaceholder = sawPlaceholder || call.body.find(sanitizer::kPlaceholderPrefix) != std::string::npos;
    }
    EXPECT_TRUE(sawPlaceholder);
  }

  std::string folder_;
  fs::path root_, config_, toolDir_, toolExe_;
  testsupport::FakeService service_;
};

}  // namespace tollvane::tools::peers
