// The official MCP TypeScript SDK client (@modelcontextprotocol/sdk, pinned in
// npm-tools.txt) starts `tollvane mcp` over stdio with an explicit
// environment, lists the tools and calls a read tool and a confirm-gated
// tool against the fake service.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/platform/process.h"
#include "npm_tool_peers.h"
#include "sdk/config/config.h"
#include "tests/support/fake_service.h"
#include "tests/support/temp_dir.h"

namespace tollvane::tools::peers {
namespace {

using base::ojson;
using testsupport::FakeReply;

// Passed as both executable and package name below: the SDK has no file of that name under `.bin`,
// so installNpmPeer falls back to returning its package folder, which the script gets as an
// argument.
constexpr const char* kSDK = "@modelcontextprotocol/sdk";

TEST(MCPSDKPeer, ListsToolsAndCallsThemOverStdio) {
  std::string why;
  auto sdk = npmPeerTool(kSDK, kSDK, why);
  // Reached when npm cannot install the SDK; a missing or ambiguous pin has already been recorded
  // as a failure by npmToolSpec.
  if (!sdk) GTEST_SKIP() << why;

  testsupport::TempDir tmp;
  testsupport::ScopedEnv env;
  env.set("HOME", (tmp.path() / "home").string()).set("XDG_CONFIG_HOME", (tmp.path() / "xdg").string());
  testsupport::FakeService svc;
  // Sets the rate for the dollar amounts expected below: a quota of 1000000 at 500000 per unit
  // reads as $2.00.
  svc.route("GET", "/api/status", FakeReply::Envelope({{"quota_per_unit", 500000}}));
  svc.route("GET", "/api/user/self",
            FakeReply::Envelope({{"id", 7}, {"username", "ann"}, {"quota", 1000000}, {"request_count", 2}}));
  svc.route("POST", "/api/user/seller_transfer", FakeReply::Envelope(nullptr));
  config::Credentials c;
  c.APIBase = svc.url();
  c.AccessToken = "acc";
  c.UserID = 7;
  // Must be saved before the server starts, in the folder that the XDG_CONFIG_HOME of `serverEnv`
  // leads to, so that its calls reach the fake service.
  ASSERT_FALSE(config::Store(tmp.path() / "xdg" / "tollvane").Save(c));

  const ojson serverEnv = {{"PATH", "/usr/bin:/bin"},
                           {"HOME", (tmp.path() / "home").string()},
                           {"XDG_CONFIG_HOME", (tmp.path() / "xdg").string()},
                           {"TOLLVANE_NO_UPDATE_CHECK", "1"}};
  platform::SpawnOptions opt;
  // Arguments after the script are positional: SDK folder, server binary, then the server's
  // environment as JSON text. Node itself runs with this process's environment.
  opt.argv = {"node", (fs::path(TOLLVANE_SOURCE_DIR) / "tests" / "peers" / "mcp_sdk_client.mjs").string(),
              sdk->string(), TOLLVANE_BIN, serverEnv.dump()};
  opt.in = platform::Stdio::Null;
  auto r = platform::run(opt, std::chrono::seconds(60));
  ASSERT_TRUE(r.ok()) << r.error().message();
  // Checked before parsing, so a failed script shows its stderr instead of a JSON parse error.
  ASSERT_EQ(r->status.shellStatus(), 0) << r->err;
  const ojson out = ojson::parse(r->out);

  EXPECT_EQ(out["server"]["name"], "tollvane-mcp");
  ASSERT_EQ(out["tools"].size(), 15u);
  EXPECT_EQ(out["tools"][0]["name"], "tollvane_admin_marketplace_set");
  for (const auto& t : out["tools"]) EXPECT_EQ(t["inputSchema"]["type"], "object") << t["name"];
  // Picked by position, so a tool added or removed ahead of it in the listing shifts this index as
  // well as the count above.
  const auto withdrawSchema = out["tools"][12]["inputSchema"];
  EXPECT_EQ(withdrawSchema["required"], ojson::parse(R"(["confirm"])"));
  EXPECT_EQ(withdrawSchema["properties"]["confirm"]["const"], "yes");

  const auto status = out["calls"]["status"];
  // An absent `isError` counts as success.
  EXPECT_FALSE(status.value("isError", false));
  EXPECT_EQ(status["content"][0]["text"],
            "Account: ann\nQuota:    $2.00 remaining   $0.00 used\nRequests: 2\nTop-up:   " + svc.url() + "/wallet");
  const auto refused = out["calls"]["withdrawUnconfirmed"];
  EXPECT_EQ(refused["isError"], true);
  EXPECT_EQ(
      refused["content"][0]["text"].get<std::string>().rfind("tollvane_seller_withdraw requires confirm: \"yes\".", 0),
      0u);
  const auto done = out["calls"]["withdraw"];
  EXPECT_FALSE(done.value("isError", false));
  EXPECT_EQ(done["content"][0]["text"], "Transferred $1.00 from seller balance to main balance.");
  // One transfer for two withdraw calls: the unconfirmed one was refused without reaching the
  // service.
  EXPECT_EQ(svc.requests("POST", "/api/user/seller_transfer").size(), 1u);
  // An unknown tool is a protocol error, which the SDK raises.
  EXPECT_EQ(out["calls"]["unknown"]["thrown"]["code"], -32602);
  // The `stderr` field of the script's JSON, distinct from the script's own stderr in `r->err`.
  EXPECT_EQ(out["stderr"], "");
}

}  // namespace
}  // namespace tollvane::tools::peers
