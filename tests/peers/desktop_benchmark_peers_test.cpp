// `desktop-benchmark-agent` runs a real AI coding tool from the npm registry
// (OpenCode) on a small task in a throw-away git repository, against the fake
// relay: the relay answers the tool's first turn with a call of its shell
// tool that writes a file, and the edit is in the repository afterwards.
#include <gtest/gtest.h>

#include <fstream>

#include "base/fs.h"
#include "base/json.h"
#include "tests/peers/no_self_update.h"
#include "tests/peers/npm_tool_peers.h"

namespace tollvane::tools::peers {
namespace {

using base::ojson;
using testsupport::FakeReply;

std::string chunk(const std::string& model, const ojson& delta, const ojson& finish) {
  ojson c = {{"id", "chatcmpl-bench"},
             {"object", "chat.completion.chunk"},
             {"created", 1765700000},
             {"model", model},
             {"choices", ojson::array({{{"index", 0}, {"delta", delta}, {"finish_reason", finish}}})}};
  return "data: " + c.dump() + "\n\n";
}

class DesktopBenchmarkPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = privatePeerFolder("bench");
    ASSERT_FALSE(root_.empty());
    for (const char* d : {"home", "repo"}) fs::create_directories(root_ / d);
    service_.setTokens({ojson{{"id", 3},
                              {"key", kPeerRelayKey},
                              {"status", 1},
                              {"name", "default"},
                              {"group", ""},
                              {"system_managed", true}}});
    service_.setModels({ojson{{"id", "gpt-5.2"}, {"owned_by", "openai"}, {"supported_endpoint_types", {"openai"}}}});
    const fs::path config = root_ / "xdg" / "tollvane";
    fs::create_directories(config);
    ASSERT_FALSE(base::writeFileAtomic(
        config / "credentials.json",
        ojson{{"api_base", service_.url()}, {"access_token", "access-1"}, {"user_id", 42}}.dump()));
    target_ = root_ / "repo" / "GREETING.txt";
    // The first turn that offers tools gets a call of the shell tool; every
    // other request gets a short text answer.
    auto chat = [this](const testsupport::RecordedRequest& r) {
      const ojson body = r.json();
      const std::string model = body.value("model", "gpt-5.2");
      bool offersWrite = false, sawToolResult = false;
      if (body.contains("tools")) {
        for (const auto& t : body["tools"]) offersWrite = offersWrite || t["function"].value("name", "") == "bash";
      }
      for (const auto& m : body.value("messages", ojson::array())) sawToolResult = sawToolResult || m["role"] == "tool";
      if (offersWrite && !sawToolResult) {
        const ojson args = {{"command", "printf 'hello from the benchmark\\n' > GREETING.txt"},
                            {"description", "Create GREETING.txt"}};
        const ojson call = {{"index", 0},
                            {"id", "call_bench_1"},
                            {"type", "function"},
                            {"function", {{"name", "bash"}, {"arguments", args.dump()}}}};
        return FakeReply::EventStream({chunk(model, {{"role", "assistant"}, {"tool_calls", {call}}}, nullptr),
                                       chunk(model, ojson::object(), "tool_calls"), "data: [DONE]\n\n"});
      }
      return FakeReply::EventStream({chunk(model, {{"role", "assistant"}, {"content", "Done."}}, nullptr),
                                     chunk(model, ojson::object(), "stop"), "data: [DONE]\n\n"});
    };
    service_.route("POST", "/v1/chat/completions", chat);
    service_.route("POST", "/chat/completions", chat);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  platform::Captured run(const std::vector<std::string>& argv, const fs::path& toolDir) {
    platform::SpawnOptions opt;
    opt.argv = argv;
    opt.env = toolEnv({{"PATH", toolDir.string() + ":/usr/local/bin:/usr/bin:/bin"},
                       {"HOME", (root_ / "home").string()},
                       {"XDG_CONFIG_HOME", (root_ / "xdg").string()},
                       {"TOLLVANE_NO_UPDATE_CHECK", "1"},
                       {"NO_PROXY", "127.0.0.1,localhost"},
                       {"no_proxy", "127.0.0.1,localhost"},
                       {"GIT_AUTHOR_NAME", "t"},
                       {"GIT_AUTHOR_EMAIL", "t@example.invalid"},
                       {"GIT_COMMITTER_NAME", "t"},
                       {"GIT_COMMITTER_EMAIL", "t@example.invalid"},
                       {"TERM", "dumb"}});
    opt.cwd = root_ / "repo";
    opt.in = platform::Stdio::Null;
    opt.newProcessGroup = true;
    auto res = platform::run(opt, std::chrono::seconds(180));
    EXPECT_TRUE(res.ok());
    return res.ok() ? *res : platform::Captured{};
  }

  fs::path root_, target_;
  testsupport::FakeService service_;
};

TEST_F(DesktopBenchmarkPeers, OpenCodeEditsTheRepository) {
  std::string why;
  auto exe = npmPeerTool("opencode", "opencode-ai", why);
  if (!exe) GTEST_SKIP() << why;
  if (!platform::lookPath("git")) GTEST_SKIP() << "git is not installed";
  const fs::path tools = exe->parent_path();
  ASSERT_EQ(run({"git", "init", "-q"}, tools).status.shellStatus(), 0);
  std::ofstream(root_ / "repo" / "README.md") << "a repository\n";
  ASSERT_EQ(run({"git", "add", "README.md"}, tools).status.shellStatus(), 0);
  ASSERT_EQ(run({"git", "commit", "-qm", "start"}, tools).status.shellStatus(), 0);
  const fs::path task = root_ / "task.md";
  std::ofstream(task) << "Create GREETING.txt saying hello.\n";

  auto out = run({TOLLVANE_BIN, "desktop-benchmark-agent", "--tool", "opencode", "--model", "gpt-5.2", "--task-file",
                  task.string()},
                 tools);
  EXPECT_EQ(out.status.shellStatus(), 0) << out.out << "\n" << out.err;
  EXPECT_FALSE(out.timedOut);
  EXPECT_EQ(base::readFile(target_).value_or(""), "hello from the benchmark\n") << out.out << "\n" << out.err;
  auto status = run({"git", "status", "--porcelain"}, tools);
  EXPECT_NE(status.out.find("?? GREETING.txt"), std::string::npos) << status.out;
  auto calls = service_.requests("POST", "/v1/chat/completions");
  ASSERT_FALSE(calls.empty()) << "the tool never reached the relay";

  EXPECT_EQ(calls[0].header("Authorization"), "Bearer " + kPeerRelayKey);
  const std::string settings = base::readFile(root_ / "xdg" / "tollvane" / "settings.json").value_or("");
  EXPECT_EQ(settings.find("gpt-5.2"), std::string::npos) << "the benchmark's model is not remembered";
}

}  // namespace
}  // namespace tollvane::tools::peers
