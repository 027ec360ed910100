// The real Claude Code, Codex CLI and Gemini CLI (pinned in npm-tools.txt, each
// alone on PATH in an isolated home): `mcp install <client>`, `mcp status` and
// `mcp uninstall` go through the client's own `mcp` commands, and the client's
// own listing is read back to see what it holds.
#include <filesystem>

#include <gtest/gtest.h>

#include "base/platform/process.h"
#include "cli/cmd/mcp/clients.h"
#include "cli/cmd/mcp/registration.h"
#include "cli/internal/style/style.h"
#include "npm_tool_peers.h"
#include "tests/cli/fake_context.h"
#include "tests/support/temp_dir.h"

namespace tollvane::tools::peers {
namespace {

struct PeerClient {
  std::string name, package;
  std::vector<std::string> query;  // the client's own listing
};
void PrintTo(const PeerClient& c, std::ostream* os) { *os << c.package; }

// One case a client: the clients are independent, and each of their
// start-ups is slow on a busy machine, so each gets a time limit of its own.
class MCPClientPeers : public ::testing::TestWithParam<PeerClient> {};

TEST_P(MCPClientPeers, InstallStatusUninstallThroughTheClient) {
  const PeerClient& c = GetParam();
  std::string why;
  auto exe = npmPeerTool(c.name, c.package, why);
  if (!exe) GTEST_SKIP() << why;

  testsupport::TempDir tmp;
  testsupport::ScopedEnv env;
  env.set("HOME", (tmp.path() / "home").string())
      .set("XDG_CONFIG_HOME", (tmp.path() / "home" / ".config").string())
      .set("PATH", exe->parent_path().string() + ":/usr/bin:/bin")
      .set("CLAUDE_CONFIG_DIR", std::nullopt)
      .set("CODEX_HOME", std::nullopt)
      .set("GEMINI_CLI_HOME", std::nullopt);
  fs::create_directories(tmp.path() / "home");
  style::SetColorEnabled(false);
  const std::string self = platform::currentExecutable()->string();
  // The clients' start-up is slow on a busy machine: a generous probe limit.
  const cmd::MCPRegistrationOptions slow{.probeLimit = std::chrono::seconds(60)};

  const auto listing = [&] {
    platform::SpawnOptions opt;
    opt.argv = {c.name};
    opt.argv.insert(opt.argv.end(), c.query.begin(), c.query.end());
    opt.in = platform::Stdio::Null;
    auto r = platform::run(opt, std::chrono::seconds(90));
    return r.ok() ? r->out + r->err : std::string();
  };

  {
    testing_env::FakeContext f;
    f.inheritProcessEnvironment();
    ASSERT_FALSE(cmd::MCPInstall(f.ctx, {c.name})) << f.err.str();
    EXPECT_NE(f.out.str().find("Registered as `tollvane` in " + c.name + "."), std::string::npos) << f.out.str();
    const std::string listed = listing();
    EXPECT_TRUE(cmd::mcpclients::listOutputHasServer(listed, "tollvane")) << listed;
    EXPECT_NE(listed.find(self), std::string::npos) << "the running executable's absolute path is registered";
    // A second install: the client's own "already exists" is not an error.
    testing_env::FakeContext again;
    again.inheritProcessEnvironment();
    EXPECT_FALSE(cmd::MCPInstall(again.ctx, {c.name})) << again.err.str();
  }

  testing_env::FakeContext status;
  status.inheritProcessEnvironment();
  EXPECT_FALSE(cmd::MCPStatus(status.ctx, {}, slow)) << status.out.str();
  EXPECT_NE(status.out.str().find("registered       " + c.name), std::string::npos) << status.out.str();

  testing_env::FakeContext f;
  f.inheritProcessEnvironment();
  ASSERT_FALSE(cmd::MCPUninstall(f.ctx, {c.name})) << f.err.str();
  EXPECT_NE(f.out.str().find("Unregistered `tollvane` from " + c.name + "."), std::string::npos) << f.out.str();
  EXPECT_FALSE(cmd::mcpclients::listOutputHasServer(listing(), "tollvane"));
  testing_env::FakeContext again;
  again.inheritProcessEnvironment();
  ASSERT_FALSE(cmd::MCPUninstall(again.ctx, {c.name})) << again.err.str();
  EXPECT_EQ(again.out.str(), "`tollvane` was not registered in " + c.name + " — nothing to do.\n");
}

INSTANTIATE_TEST_SUITE_P(Clients, MCPClientPeers,
                         ::testing::Values(PeerClient{"claude", "@anthropic-ai/claude-code", {"mcp", "get", "tollvane"}},
                                           PeerClient{"codex", "@openai/codex", {"mcp", "list"}},
                                           PeerClient{"gemini", "@google/gemini-cli", {"mcp", "list"}}),
                         [](const ::testing::TestParamInfo<PeerClient>& info) { return info.param.name; });

}  // namespace
}  // namespace tollvane::tools::peers
