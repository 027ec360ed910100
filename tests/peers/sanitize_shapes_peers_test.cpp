// The real Claude Code launched by the built `tollvane use claude --sanitize`,
// sending a secret in the places of its requests that hold text without
// being plain message strings: a prompt that begins "data:", a plain-text
// document, the history of a tool call whose input is a list of commands,
// and a document source named in other letter case. Claude Code passes
// content blocks and history given on its standard input (stream-json) to
// the API as they are. The relay sees only the placeholder, and the answer
// that quotes it shows the tool its secret again.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/peers/use_launch_peers.h"

namespace tollvane::tools::peers {
namespace {

class SanitizeShapesPeers : public UseLaunchPeers {
 protected:
  SanitizeShapesPeers() : UseLaunchPeers("sanitize-shapes") {}
};

// One user line of stream-json input with these content blocks.
std::string userLine(const std::string& blocks) {
  return R"({"type":"user","message":{"role":"user","content":[)" + blocks + "]}}\n";
}

TEST_F(SanitizeShapesPeers, ClaudeCodeTextIsMaskedWhereverItStands) {
  std::string why;
  if (!haveTool("claude", "@anthropic-ai/claude-code", why)) GTEST_SKIP() << why;
  const std::vector<std::string> streamJSON{"-p",          "--input-format", "stream-json", "--output-format",
                                            "stream-json", "--verbose"};
  struct Shape {
    const char* what;
    std::string secret;
    std::vector<std::string> args;  // after "--"
    std::string input;              // standard input, "@S@" standing for the secret
  };
  const Shape shapes[] = {
      {"a prompt that begins data:", "AKIAIOSFODNN7EXAMPLE", {"-p", "data: {\"type\":\"ping\",\"key\":\"@S@\"}"}, ""},
      {"a plain-text document", "ghp_Ab3dE5gH7jK9mN1pQ2sT4vW6yZ8aB0cD2eF4", streamJSON,
       userLine(R"({"type":"text","text":"Read this."},)"
                R"({"type":"document","source":{"type":"text","media_type":"text/plain","data":"notes: @S@"}})")},
      {"a tool call's list of commands in the history", "sk-ant-api03-peerShapeSecret0123456789ab", streamJSON,
       R"({"type":"assistant","message":{"id":"msg_1","type":"message","role":"assistant","model":"claude-sonnet-4-5",)"
       R"("content":[{"type":"tool_use","id":"toolu_01","name":"Bash","input":{"command":"true",)"
       R"("commands":["export TOKEN=@S@"]}}],"stop_reason":"tool_use"}})"
       "\n" +
           userLine(
               R"({"type":"tool_result","tool_use_id":"toolu_01","content":"done"},{"type":"text","text":"Go on."})")},
      {"a text document whose source and type are named in capitals", "AKIAI44QH8DHBEXAMPLE", streamJSON,
       userLine(R"({"type":"text","text":"Read this."},)"
                R"({"type":"document","Source":{"TYPE":"text","media_type":"text/plain","data":"notes: @S@"}})")},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    PlaceholderEchoRelay relay(service_, kPeerRelayKey);
    std::vector<std::string> words{"claude", "--sanitize", "--model", "claude-sonnet-4-5", "--"};
    for (const std::string& a : shape.args) {
      std::string arg = a;
      if (auto at = arg.find("@S@"); at != std::string::npos) arg.replace(at, 3, shape.secret);
      words.push_back(arg);
    }
    std::string input = shape.input;
    for (std::size_t at; (at = input.find("@S@")) != std::string::npos;) input.replace(at, 3, shape.secret);
    auto out = use(words, {}, input);
    expectMaskedTurn(out, relay.calls(), shape.secret, base::readFile(config_ / "sanitizer.log").value_or(""));
  }
}

// The real Codex through `tollvane use codex --sanitize`, with the opt-in
// card detector switched on in sanitizer.json: its prompt is the top-level
// input of a Responses request, which is text, so the card number in it
// reaches the relay only as a placeholder, and Codex shows the answer with
// the number again.
TEST_F(SanitizeShapesPeers, CodexMasksACardNumberInItsPromptWithTheOptInDetector) {
  std::string why;
  if (!haveTool("codex", "@openai/codex", why)) GTEST_SKIP() << why;
  std::ofstream(config_ / "sanitizer.json") << R"({"enabled":["luhn_credit_card"]})";
  const std::string card = "4111 1111 1111 1111";
  PlaceholderEchoRelay relay(service_, kPeerRelayKey);
  auto out = use({"codex", "--transparent=false", "--sanitize", "--model", "gpt-5.2", "--", "exec",
                  "--skip-git-repo-check", "Reply with one word. My card is " + card});
  expectMaskedTurn(out, relay.calls(), card, base::readFile(config_ / "sanitizer.log").value_or(""));
}

}  // namespace
}  // namespace tollvane::tools::peers
