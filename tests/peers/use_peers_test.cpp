// Real AI coding tools from the npm registry launched by the built
// `tollvane use <tool>` against the fake service and relay, in one
// non-interactive turn: the relay must see the relay key and the chosen
// model, and the tool must print the relay's answer. The tools are installed
// once into the peers cache; a test is skipped with the reason when npm
// cannot install its tool here.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/peers/use_launch_peers.h"

namespace tollvane::tools::peers {
namespace {

using base::ojson;

class UsePeers : public UseLaunchPeers {
 protected:
  UsePeers() : UseLaunchPeers("use") {}

  platform::Captured use(const std::vector<std::string>& words) {
    return UseLaunchPeers::use(
        words, {{"NO_PROXY", "127.0.0.1,localhost"},
                {"no_proxy", "127.0.0.1,localhost"},
                {"GEMINI_CLI_SYSTEM_SETTINGS_PATH", (root_ / "home" / "no-system-settings.json").string()}});
  }

  void expectOneTurn(const std::string& model, const platform::Captured& out) {
    EXPECT_EQ(out.status.shellStatus(), 0) << out.out << "\n" << out.err;
    EXPECT_NE(out.out.find(kPeerReply), std::string::npos) << out.out << "\n" << out.err;
    auto calls = service_.relayCalls();
    ASSERT_FALSE(calls.empty()) << "the tool never reached the relay\nstdout: " << out.out << "\nstderr: " << out.err;
    bool sawModel = false;
    for (const auto& c : calls) {
      EXPECT_TRUE(c.authorization == "Bearer " + kPeerRelayKey || c.apiKey == kPeerRelayKey)
          << c.path << " carried " << c.authorization << c.apiKey;
      sawModel = sawModel || c.model == model;
    }
    EXPECT_TRUE(sawModel) << "no call asked for " << model;
  }
};

struct PeerCase {
  std::string bin, package, tool, model;
  std::vector<std::string> words;  // after the tool name
};

// Names the case in test output (instead of a dump of its bytes).
void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.package; }

class UsePeersTools : public UsePeers, public ::testing::WithParamInterface<PeerCase> {};

TEST_P(UsePeersTools, OneTurnThroughTheRelay) {
  const PeerCase& c = GetParam();
  std::string why;
  if (!haveTool(c.bin, c.package, why)) GTEST_SKIP() << why;
  std::vector<std::string> words{c.tool};
  words.insert(words.end(), c.words.begin(), c.words.end());
  auto out = use(words);
  expectOneTurn(c.model, out);
  EXPECT_NE(out.out.find("Launching " + c.tool + " against " + service_.url()), std::string::npos) << out.out;
}

INSTANTIATE_TEST_SUITE_P(
    Tools, UsePeersTools,
    ::testing::Values(
        PeerCase{"claude",
                 "@anthropic-ai/claude-code",
                 "claude",
                 "claude-sonnet-4-5",
                 {"--transparent=false", "--model", "claude-sonnet-4-5", "--", "-p", "Reply with one word."}},
        PeerCase{"codex",
                 "@openai/codex",
                 "codex",
                 "gpt-5.2",
                 {"--transparent=false", "--model", "gpt-5.2", "--", "exec", "--skip-git-repo-check",
                  "Reply with one word."}},
        PeerCase{"gemini",
                 "@google/gemini-cli",
                 "gemini",
                 "gemini-2.5-pro",
                 {"--", "--skip-trust", "-p", "Reply with one word."}},
        PeerCase{"opencode",
                 "opencode-ai",
                 "opencode",
                 "gpt-5.2",
                 {"--model", "gpt-5.2", "--", "run", "Reply with one word."}},
        PeerCase{"qwen", "@qwen-code/qwen-code", "qwen-code", "gpt-5.2", {"--", "-p", "Reply with one word."}}),
    [](const ::testing::TestParamInfo<PeerCase>& info) {
      std::string n = info.param.bin;
      for (auto& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// A real tool launched with --sanitize sends a prompt holding an API key: the
// relay records only the placeholder, and the tool's answer shows the key.
TEST_F(UsePeers, SanitizedLaunchMasksTheKeyAndTheAnswerRestoresIt) {
  std::string why;
  if (!haveTool("qwen", "@qwen-code/qwen-code", why)) GTEST_SKIP() << why;
  const std::string secret = "sk-proj-usePeerSecret0123456789abcdefABCD";
  PlaceholderEchoRelay relay(service_, kPeerRelayKey);
  auto out =
      use({"qwen-code", "--transparent=false", "--sanitize", "--", "-p", "Reply with one word. My key is " + secret});
  expectMaskedTurn(out, relay.calls(), secret);
}

// Claude Code sees only the launch's catalogue, through the local proxy:
// a non-Claude model is offered under its alias and reaches the relay under
// its real id.
TEST_F(UsePeers, ClaudeCodeUsesAnAliasedModelThroughTheCatalogueProxy) {
  std::string why;
  if (!haveTool("claude", "@anthropic-ai/claude-code", why)) GTEST_SKIP() << why;
  service_.setModels({ojson{{"id", "gpt-5.2"}, {"supported_endpoint_types", {"anthropic", "openai"}}}});
  auto out = use({"claude", "--transparent=false", "--model", "gpt-5.2", "--", "-p", "Reply with one word."});
  expectOneTurn("gpt-5.2", out);
  for (const auto& c : service_.relayCalls()) {
    EXPECT_EQ(c.model.find("claude-tollvane-"), std::string::npos) << "an alias reached the relay: " << c.model;
  }
}

// A resume of a polluted session through `use`: Claude Code is handed the
// clean copy's id, reads that copy, and the relay sees only the clean part.
TEST_F(UsePeers, ClaudeCodeResumesTheCleanCopyOfAPollutedSession) {
  std::string why;
  if (!haveTool("claude", "@anthropic-ai/claude-code", why)) GTEST_SKIP() << why;
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  std::ifstream in(fs::path(TOLLVANE_SOURCE_DIR) / "tests/cli/fixtures/claude_sessions/weakly_polluted.jsonl");
  std::string transcript((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The session ran in the work folder, whose transcripts Claude Code keeps
  // in a project folder named after the path.
  const std::string work = (root_ / "work").string();
  for (std::size_t at; (at = transcript.find("\"/work/proj\"")) != std::string::npos;) {
    transcript.replace(at, 12, "\"" + work + "\"");
  }
  std::string projectName = work;
  for (char& ch : projectName)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '-';
  const fs::path project = root_ / "home" / ".claude" / "projects" / projectName;
  fs::create_directories(project);
  std::ofstream(project / (id + ".jsonl")) << transcript;

  auto out = use({"claude", "--transparent=false", "--model", "claude-sonnet-4-5", "--", "--resume", id, "-p",
                  "Reply with one word."});
  expectOneTurn("claude-sonnet-4-5", out);
  const std::string marker = "Started clean recovery session ";
  const auto at = out.out.find(marker);
  ASSERT_NE(at, std::string::npos) << out.out;
  const std::string newID = out.out.substr(at + marker.size(), id.size());
  EXPECT_NE(newID, id);
  EXPECT_TRUE(fs::exists(project / (newID + ".jsonl")));
  std::ifstream markerFile(project / ("." + id + ".tollvane-recovery"));
  std::string marked;
  std::getline(markerFile, marked);
  EXPECT_EQ(marked, newID);

  bool sawPrefix = false;
  for (const auto& r : service_.requests("POST", "/v1/messages")) {
    // The clean part of the conversation reaches the relay, the burst never.
    sawPrefix = sawPrefix || r.body.find("Running the build.") != std::string::npos;
    for (const char* burst : {"Running tests next.", "Done\\nok\\nok", "All tests pass now."}) {
      EXPECT_EQ(r.body.find(burst), std::string::npos) << "the relay received " << burst;
    }
  }
  EXPECT_TRUE(sawPrefix) << "Claude Code did not resume the clean copy";
}

}  // namespace
}  // namespace tollvane::tools::peers
