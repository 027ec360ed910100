// Real tools from the npm registry launched with the configuration of their
// writers against the fake relay: the relay must see the relay key and the
// chosen model. Tools that npm cannot install here are skipped with the
// reason; their files are covered by the golden tests and by the recording
// fake executable at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "tests/peers/npm_tool_peers.h"
#include "tests/tools/writers_golden.h"

namespace tollvane::tools::peers {
namespace {

using tollvane::tools::testing::goldenModels;

class Writers2Peers : public NpmToolPeers {
 protected:
  // Puts that Node.js first on PATH (for the install scripts too); false,
  // with the reason, when there is none.
  bool useNode(const std::string& major, std::string& why) {
    fs::path dir = nodeBinDir(major, why);
    if (dir.empty()) return false;
    env_.set("PATH", dir.string() + ":" + platform::getenv("PATH").value_or(""));
    return true;
  }

  // Launches and checks the relay saw key and model, printing what the tool
  // said when it did not.
  void runAgainstRelay(const std::string& row, const std::string& bin, const std::string& package,
                       const std::string& chosen, const std::vector<std::string>& args) {
    std::string why;
    auto exe = npmPeerTool(bin, package, why);
    if (!exe) GTEST_SKIP() << why;
    auto l = launch(row, *exe, chosen, goldenModels(), args);
    expectRelaySaw(chosen, l);
    EXPECT_NE(l.out.out.find(kPeerReply), std::string::npos) << "stdout: " << l.out.out << "\nstderr: " << l.out.err;
  }
};

TEST_F(Writers2Peers, QwenCodePrompt) {
  env_.set("QWEN_CODE_SYSTEM_SETTINGS_PATH", (home_.home() / "no-system-settings.json").string());
  runAgainstRelay("qwen-code", "qwen", "@qwen-code/qwen-code", "gpt-5.2", {"-p", "Reply with one word."});
}

TEST_F(Writers2Peers, PiPrint) {
  std::string why;
  if (!useNode("22", why)) GTEST_SKIP() << "Pi needs Node.js 22: " << why;
  runAgainstRelay("pi", "pi", "@earendil-works/pi-coding-agent", "gemini-2.5-pro", {"-p", "Reply with one word."});
}

TEST_F(Writers2Peers, ContinueHeadless) {
  runAgainstRelay("continue", "cn", "@continuedev/cli", "claude-sonnet-4-5", {"-p", "Reply with one word."});
}

TEST_F(Writers2Peers, CopilotPrompt) {
  // Copilot unpacks a 235 MB runtime into its package cache at its first
  // start, half a minute on a busy machine: the cache is kept with the
  // installed tools, so that only the first run on a machine pays for it.
  env_.set("COPILOT_PKG_CACHE_HOME", (kPeersCacheAtStart / "copilot-package-cache").string());
  runAgainstRelay("copilot", "copilot", "@github/copilot", "gpt-5.2", {"-p", "Reply with one word."});
}

TEST_F(Writers2Peers, DroidExec) {
  runAgainstRelay("droid", "droid", "droid", "gpt-5.2", {"exec", "Reply with one word."});
}

TEST_F(Writers2Peers, KimiCodePrompt) {
  std::string why;
  if (!useNode("22", why)) GTEST_SKIP() << "Kimi Code needs Node.js 22: " << why;
  runAgainstRelay("kimi-code", "kimi", "@moonshot-ai/kimi-code", "gpt-5.2", {"-p", "Reply with one word."});
}

TEST_F(Writers2Peers, CrushRun) {
  runAgainstRelay("crush", "crush", "@charmland/crush", "gpt-5.2", {"run", "Reply with one word."});
}

TEST_F(Writers2Peers, KiloRun) {
  runAgainstRelay("kilo", "kilo", "@kilocode/cli", "gpt-5.2", {"run", "Reply with one word."});
}

TEST_F(Writers2Peers, OpenClawLocalAgent) {
  std::string why;
  if (!useNode("24", why)) GTEST_SKIP() << "OpenClaw needs Node.js 24: " << why;
  runAgainstRelay("openclaw", "openclaw", "openclaw", "gpt-5.2",
                  {"agent", "--local", "--message", "Reply with one word."});
}

// Rows whose tools npm cannot give here are launched as a recording fake:
// the prepared arguments come first, the markers never reach the tool, the
// relay key arrives in the row's variable, the generated file is in place
// while the tool runs, and the prepared home is gone after the clean-up.
TEST_F(Writers2Peers, RecordingFakeToolsSeeTheirPreparedLaunch) {
  struct Case {
    std::string row;
    std::string keyVar;     // variable carrying the relay key
    std::string fileCheck;  // shell word naming the file that must exist during the run
    std::vector<std::string> preparedArgs;
  };
  const std::string v1 = relay_.url() + "/v1";
  const Case cases[] = {
      {"crush", "TOLLVANE_RELAY_KEY", "$CRUSH_GLOBAL_CONFIG/crush.json", {}},
      {"cline", "", "$CLINE_PROVIDER_SETTINGS_PATH", {}},
      {"forge", "OPENAI_API_KEY", "$FORGE_CONFIG/.forge.toml", {}},
      {"llxprt",
       "OPENAI_API_KEY",
       "$LLXPRT_CONFIG_HOME",
       {"--provider", "openai", "--baseurl", v1, "--model", "gpt-5.2"}},
      {"vibe", "TOLLVANE_RELAY_KEY", "$VIBE_HOME/config.toml", {}},
      {"pi-web", "TOLLVANE_RELAY_KEY", "$HOME/.pi/agent/models.json", {}},
  };
  const fs::path bin = home_.home() / "fake-bin";
  fs::create_directories(bin);
  const fs::path record = home_.home() / "record.txt";
  const fs::path fake = bin / "fake-tool";
  {
    std::ofstream out(fake);
    out << "#!/bin/sh\n"
           "for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done > \"$FAKE_RECORD\"\n"
           "eval \"f=\\\"$FAKE_CHECK\\\"\"\n"
           "[ -e \"$f\" ] && echo file-present >> \"$FAKE_RECORD\"\n"
           "env | sed 's/^/env:/' >> \"$FAKE_RECORD\"\n";
  }
  fs::permissions(fake, fs::perms::owner_all);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    env_.set("FAKE_RECORD", record.string()).set("FAKE_CHECK", c.fileCheck);
    auto l = launch(c.row, fake, "gpt-5.2", goldenModels(), {"--user-arg"}, std::chrono::seconds(30));
    ASSERT_EQ(l.out.status.code, 0) << l.out.err;
    std::vector<std::string> args, env;
    bool present = false;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("arg=", 0) == 0) args.push_back(line.substr(4));
      if (line.rfind("env:", 0) == 0) env.push_back(line.substr(4));
      present = present || line == "file-present";
    }
    std::vector<std::string> wantArgs = c.preparedArgs;
    wantArgs.push_back("--user-arg");
    EXPECT_EQ(args, wantArgs);
    EXPECT_TRUE(present) << c.fileCheck;
    for (const auto& e : env) EXPECT_NE(e.rfind("__TOLLVANE_", 0), 0u) << e;
    if (!c.keyVar.empty()) {
      EXPECT_NE(std::find(env.begin(), env.end(), c.keyVar + "=" + kPeerRelayKey), env.end()) << c.keyVar;
    }
    if (cleanup_) {
      cleanup_();
      cleanup_ = nullptr;
    }
    size_t left = 0;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(home_.configDir() / "sessions", ec)) left += e.is_directory();
    EXPECT_EQ(left, 0u) << "prepared homes left after the clean-up";
  }
}

}  // namespace
}  // namespace tollvane::tools::peers
