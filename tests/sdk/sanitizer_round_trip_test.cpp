// A reply's text comes back to the tool restored, secrets and all, and the
// tool sends it back in its next request: a turn of its history, or the next
// prompt of a legacy completion. Every text member of each protocol's reply
// must be scanned where it is sent back, or the secret restored in one turn
// reaches the relay in the clear in the next.
#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "sdk/sanitizer/placeholder.h"
#include "sdk/sanitizer/protocol.h"
#include "sdk/sanitizer/restore.h"
#include "tests/sdk/sanitizer_fixture.h"

namespace tollvane::sanitizer {
namespace {

using json = nlohmann::json;

// The next request a tool makes with a reply it was given.
using NextRequest = std::function<json(const json& reply)>;

struct RoundTrip {
  std::string_view protocol;
  std::string_view member;  // as the protocol's table names it
  std::string path;         // of the next request
  std::string reply;        // "@P@" stands for the placeholder
  NextRequest next;
};

// The assistant's turns as each protocol's history holds them.
json anthropicTurn(const json& reply) {
  return {
      {"model", "m"},
      {"messages", {{{"role", "user"}, {"content", "hi"}}, {{"role", "assistant"}, {"content", reply["content"]}}}}};
}
json geminiTurn(const json& reply) { return {{"contents", {reply["candidates"][0]["content"]}}}; }
json chatTurn(const json& reply) {
  return {{"model", "m"}, {"messages", {{{"role", "user"}, {"content", "hi"}}, reply["choices"][0]["message"]}}};
}

std::vector<RoundTrip> roundTrips() {
  const std::string anthropicReply = R"({"type":"message","role":"assistant","content":[)";
  const std::string geminiReply = R"({"candidates":[{"content":{"role":"model","parts":[)";
  const std::string chatReply = R"({"object":"chat.completion","choices":[{"index":0,"message":)";
  return {
      {"anthropic", "text", "/v1/messages", anthropicReply + R"({"type":"text","text":"key @P@"}]})", anthropicTurn},
      {"anthropic", "thinking", "/v1/messages",
       anthropicReply + R"({"type":"thinking","thinking":"the key @P@","signature":"c2ln"}]})", anthropicTurn},
      {"anthropic", "input", "/v1/messages",
       anthropicReply + R"({"type":"tool_use","id":"t1","name":"write","input":{"data":"@P@"}}]})", anthropicTurn},
      {"anthropic", "completion", "/v1/complete", R"({"type":"completion","completion":" key @P@"})",
       [](const json& reply) {
         return json{{"model", "m"},
                     {"prompt", "\n\nHuman: hi\n\nAssistant:" + reply["completion"].get<std::string>() +
                                    "\n\nHuman: go on\n\nAssistant:"}};
       }},
      {"gemini", "text", "/v1beta/models/g:generateContent", geminiReply + R"({"text":"key @P@"}]}}]})", geminiTurn},
      {"gemini", "args", "/v1beta/models/g:generateContent",
       geminiReply + R"({"functionCall":{"name":"f","args":{"q":"@P@"}}}]}}]})", geminiTurn},
      {"gemini", "code", "/v1beta/models/g:generateContent",
       geminiReply + R"({"executableCode":{"language":"PYTHON","code":"k = '@P@'"}}]}}]})", geminiTurn},
      {"gemini", "output", "/v1beta/models/g:generateContent",
       geminiReply + R"({"codeExecutionResult":{"outcome":"OUTCOME_OK","output":"@P@\n"}}]}}]})", geminiTurn},
      {"openai", "content", "/v1/chat/completions", chatReply + R"({"role":"assistant","content":"key @P@"}}]})",
       chatTurn},
      {"openai", "refusal", "/v1/chat/completions",
       chatReply + R"({"role":"assistant","content":null,"refusal":"not @P@"}}]})", chatTurn},
      {"openai", "reasoning_content", "/v1/chat/completions",
       chatReply + R"({"role":"assistant","content":"ok","reasoning_content":"the key @P@"}}]})", chatTurn},
      {"openai", "arguments", "/v1/chat/completions",
       chatReply +
           R"({"role":"assistant","tool_calls":[{"id":"c1","type":"function","function":{"name":"f","arguments":"{\"q\":\"@P@\"}"}}]}}]})",
       chatTurn},
      {"openai", "output", "/v1/responses",
       R"({"object":"response","output":[{"type":"reasoning","summary":[{"type":"summary_text","text":"key @P@"}]},)"
       R"({"type":"message","role":"assistant","content":[{"type":"output_text","text":"key @P@"}]}]})",
       [](const json& reply) {
         json input = json::array({{{"role", "user"}, {"content", "hi"}}});
         for (const auto& item : reply["output"]) input.push_back(item);
         return json{{"model", "m"}, {"input", input}};
       }},
      {"openai", "text", "/v1/completions", R"({"object":"text_completion","choices":[{"index":0,"text":" key @P@"}]})",
       [](const json& reply) {
         return json{{"model", "m"}, {"prompt", "say:" + reply["choices"][0]["text"].get<std::string>() + "\nagain:"}};
       }},
  };
}

// Every reply text member of every protocol's table has its round trip
// here, and each is one of the table's.
TEST(RoundTrip, EveryReplyTextMemberOfTheTableIsTried) {
  const auto trips = roundTrips();
  for (const ProtocolKeys& row : protocolKeys()) {
    for (const ReplyText& r : row.replyText) {
      const bool tried = std::any_of(trips.begin(), trips.end(), [&](const RoundTrip& t) {
        return t.protocol == row.protocol && t.member == r.member;
      });
      EXPECT_TRUE(tried) << row.protocol << " " << r.member << ": no round trip tries it";
    }
  }
  for (const RoundTrip& t : trips) {
    bool listed = false;
    for (const ProtocolKeys& row : protocolKeys())
      for (const ReplyText& r : row.replyText) listed = listed || (row.protocol == t.protocol && r.member == t.member);
    EXPECT_TRUE(listed) << t.protocol << " " << t.member << ": not in the table";
  }
}

// The reply restored gives the tool its secret (a tool call's arguments keep
// their placeholder); the request that sends it back gives the relay only
// the placeholder.
TEST(RoundTrip, ReplyTextSentBackIsMaskedAgain) {
  for (const std::string secret : {"AKIAIOSFODNN7EXAMPLE", "ghp_Ab3dE5gH7jK9mN1pQ2sT4vW6yZ8aB0cD2eF4"}) {
    for (const RoundTrip& t : roundTrips()) {
      const std::string what = std::string(t.protocol) + " " + std::string(t.member) + " with " + secret;
      Mapping m(kKey);
      const std::string placeholder = m.PutOrGet(secret);
      std::string reply = t.reply;
      for (std::size_t at; (at = reply.find("@P@")) != std::string::npos;) reply.replace(at, 3, placeholder);
      const std::string restored = restoreResponseBytes(reply, "application/json", m);
      const bool keptPlaceholder = t.member == "input" || t.member == "args" || t.member == "arguments";
      EXPECT_NE(restored.find(keptPlaceholder ? placeholder : secret), std::string::npos) << what << ": " << restored;

      const std::string next = t.next(json::parse(restored)).dump();
      const Protocol* protocol = pickProtocol(t.path);
      ASSERT_NE(protocol, nullptr) << t.path;
      ASSERT_EQ(protocol->Name(), t.protocol) << t.path;
      auto sent = protocol->RewriteRequest(next, BuiltinDetectors(), m);
      ASSERT_TRUE(sent) << what << ": " << sent.error().message();
      const std::string& relayed = sent->Changed ? sent->Body : next;
      EXPECT_EQ(relayed.find(secret), std::string::npos) << what << ": the secret reached the relay: " << relayed;
      EXPECT_NE(relayed.find(placeholder), std::string::npos) << what << ": " << relayed;
    }
  }
}

}  // namespace
}  // namespace tollvane::sanitizer
