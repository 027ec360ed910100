// Requests shaped as real tools send them, through a running sanitizer to a
// relay that answers with the first placeholder it received: wherever a
// person or a program put text, the relay sees only the placeholder, and the
// tool reads its own secret in the answer. Encoded payloads (images, files,
// data URLs) and bodies with nothing to mask pass as they came.
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/crypto.h"
#include "base/http.h"
#include "base/json.h"
#include "sdk/sanitizer/detector.h"
#include "sdk/sanitizer/placeholder.h"
#include "sdk/sanitizer/server.h"
#include "tests/sdk/sanitizer_fixture.h"
#include "tests/support/fake_service.h"
#include "tests/support/temp_dir.h"

namespace tollvane::sanitizer {
namespace {

using testsupport::FakeReply;
using testsupport::FakeService;

// Secrets of the kinds the detectors claim: the built-in keys, and the
// numbers the opt-in detectors find where digits are not expected.
struct SecretKind {
  const char* kind;
  std::string secret;
  bool number = false;  // found by an opt-in detector
};
const SecretKind kShapeSecrets[] = {
    {"aws_access_key", "AKIAIOSFODNN7EXAMPLE"},
    {"github_token", "ghp_Ab3dE5gH7jK9mN1pQ2sT4vW6yZ8aB0cD2eF4"},
    {"anthropic_key", "sk-ant-api03-abcdefghijklmnopqrstuvwx"},
    {"google_api_key", "AIzaSyA1b2C3d4E5f6G7h8I9j0KlMnOpQrStUvW"},
    {"luhn_credit_card", "4111111111111111", true},
    {"chinese_id", "11010519491231002X", true},
    // At the edges of 4 real text gives keys.
    {"google_api_key ending in -", "AIzaSyA1b2C3d4E5f6G7h8I9j0KlMnOpQrStUv-"},
    {"pem_private_key cut short",
     "-----BEGIN OPENSSH PRIVATE "
     "KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAABlwAAAAdzc2gtcn\nNhAAAAAwEAAQAAAYEAq0jS"},
};

// The secret as a JSON string holds it, without the quotes.
std::string jsonText(const std::string& secret) {
  const std::string quoted = quoteJSON(secret);
  return quoted.substr(1, quoted.size() - 2);
}

// The body with every "@S@" replaced by the secret, as a JSON string holds
// it.
std::string withSecret(std::string body, const std::string& secret) {
  const std::string text = jsonText(secret);
  for (std::size_t at; (at = body.find("@S@")) != std::string::npos;) body.replace(at, 3, text);
  return body;
}

// A sanitizer with the built-in detectors in front of a relay that answers
// every POST with "You said " and the first placeholder of its body.
class RequestShapes : public ::testing::Test {
 protected:
  void SetUp() override {
    relay.routePrefix("POST", "/", [](const testsupport::RecordedRequest& req) {
      std::string echo = "nothing";
      if (auto at = req.body.find(kPlaceholderPrefix); at != std::string::npos)
        echo = req.body.substr(at, kPlaceholderLength);
      return FakeReply::JSON({{"content", {{{"type", "text"}, {"text", "You said " + echo}}}}});
    });
    auto made = Server::New(Config{.Listen = "127.0.0.1:0",
                                   .UpstreamBase = relay.url(),
                                   .Detectors = AllBuiltinDetectors(),
                                   .Logger = [](std::string_view) {}});
    ASSERT_TRUE(made.ok()) << made.error().message();
    sanitizer = *made;
    auto bound = sanitizer->Listen();
    ASSERT_TRUE(bound.ok()) << bound.error().message();
    address = *bound;
    serving =
        std::async(std::launch::async, [this] { return sanitizer->Serve(base::Context().withStop(stop.get_token())); });
  }
  void TearDown() override {
    stop.request_stop();
    if (serving.valid()) serving.wait();
  }

  // The tool's request, and what the relay received for it.
  struct Exchange {
    base::http::Response reply;
    std::string relayed;
  };
  Exchange post(const std::string& path, const std::string& body) {
    base::http::Client client(base::http::ClientOptions{.timeout = std::chrono::seconds(20)});
    base::http::Request req("POST", "http://" + address + path, body);
    req.headers.set("Content-Type", "application/json");
    const std::size_t before = relay.requests().size();
    auto got = client.send(base::Context(), req, 1 << 20);
    if (!got) {
      ADD_FAILURE() << path << ": " << got.error().message();
      return {};
    }
    const auto seen = relay.requests();
    if (seen.size() != before + 1) {
      ADD_FAILURE() << path << ": the relay received " << seen.size() - before << " requests";
      return {*got, ""};
    }
    return {*got, seen.back().body};
  }

  testsupport::ProcessHome home;
  FakeService relay{FakeService::Options{.defaults = false}};
  std::shared_ptr<Server> sanitizer;
  std::string address;
  std::stop_source stop;
  std::future<base::Error> serving;
};

// Where the opt-in number detectors apply in a shape: everywhere text is
// written, but not where digits are expected (a tool's arguments, a tool's
// result), where a number stays as it is.
enum class Numbers { Masked, Kept };

TEST_F(RequestShapes, TextIsMaskedForTheRelayAndRestoredForTheTool) {
  struct Shape {
    const char* what;
    std::string path;
    std::string body;  // "@S@" stands for the secret
    Numbers numbers = Numbers::Masked;
  };
  const Shape shapes[] = {
      // A tool's result in every protocol: keys masked, numbers left (ids,
      // timestamps and counts are expected there).
      {"a chat tool message", "/v1/chat/completions",
       R"({"messages":[{"role":"assistant","content":null,"tool_calls":[{"id":"c1","type":"function","function":{"name":"run","arguments":"{}"}}]},{"role":"tool","tool_call_id":"c1","content":"TOKEN=@S@"}]})",
       Numbers::Kept},
      {"a chat tool message of parts", "/v1/chat/completions",
       R"({"messages":[{"role":"tool","tool_call_id":"c1","content":[{"type":"text","text":"TOKEN=@S@"}]}]})",
       Numbers::Kept},
      {"a chat function message", "/v1/chat/completions",
       R"({"messages":[{"role":"function","name":"run","content":"TOKEN=@S@"}]})", Numbers::Kept},
      {"an Anthropic tool result", "/v1/messages",
       R"({"messages":[{"role":"user","content":[{"type":"tool_result","tool_use_id":"t1","content":"TOKEN=@S@"}]}]})",
       Numbers::Kept},
      {"a Responses custom tool output", "/v1/responses",
       R"({"model":"gpt-5","input":[{"type":"custom_tool_call_output","call_id":"c1","output":"TOKEN=@S@"}]})",
       Numbers::Kept},
      {"a Gemini function response", "/v1beta/models/gemini-2.5-pro:generateContent",
       R"({"contents":[{"role":"user","parts":[{"functionResponse":{"name":"run","response":{"output":"TOKEN=@S@"}}}]}]})",
       Numbers::Kept},
      // A "source" or "data" that is no media source's: a tool's own.
      {"a tool input's inline source", "/v1/messages",
       R"({"messages":[{"role":"assistant","content":[{"type":"tool_use","id":"t1","name":"put","input":{"source":{"type":"inline","data":"@S@"}}}]}]})",
       Numbers::Kept},
      {"a Gemini function response's source", "/v1beta/models/gemini-2.5-pro:generateContent",
       R"({"contents":[{"role":"user","parts":[{"functionResponse":{"name":"read","response":{"source":{"data":"@S@"}}}}]}]})",
       Numbers::Kept},
      // Keys one to a line, 256 characters and more of base64's own: no
      // base64 an encoder writes, read as the text they are.
      {"a list of keys", "/v1/messages",
       R"({"messages":[{"role":"assistant","content":[{"type":"tool_use","id":"t1","name":"write","input":{"path":"keys.txt","data":"@S@\n@S@\n@S@\n@S@\n@S@\n@S@\n@S@\n@S@\n@S@\n@S@\n@S@\n@S@\n@S@\n@S@\n@S@\n@S@\n"}}]}]})",
       Numbers::Kept},
      // Text that begins "data:" but is no data URL.
      {"a pasted event-stream line", "/v1/messages",
       R"({"model":"claude-sonnet-4","messages":[{"role":"user","content":"data: {\"type\":\"ping\",\"key\":\"@S@\"}"}]})"},
      {"a text block beginning data:", "/v1/messages",
       R"({"messages":[{"role":"user","content":[{"type":"text","text":"data:text/plain,export KEY=@S@"}]}]})"},
      // Plain-text data URLs.
      {"a plain-text data URL", "/v1/chat/completions",
       R"({"messages":[{"role":"user","content":"data:text/plain,GITHUB_TOKEN=@S@"}]})"},
      {"a data URL without a media type", "/v1/messages",
       R"({"messages":[{"role":"user","content":[{"type":"text","text":"data:,@S@"}]}]})"},
      // Documents whose source is the user's text.
      {"a plain-text document", "/v1/messages",
       R"({"messages":[{"role":"user","content":[{"type":"document","source":{"type":"text","media_type":"text/plain","data":"notes: @S@"}}]}]})"},
      {"a document of content blocks", "/v1/messages",
       R"({"messages":[{"role":"user","content":[{"type":"document","source":{"type":"content","content":[{"type":"text","text":"@S@"}]}}]}]})"},
      // Strings that are elements of arrays.
      {"a tool call's list of commands", "/v1/messages",
       R"({"messages":[{"role":"assistant","content":[{"type":"tool_use","id":"t1","name":"run","input":{"commands":["ls","export TOKEN=@S@"]}}]}]})",
       Numbers::Kept},
      {"a Gemini function response's lines", "/v1beta/models/gemini-2.5-pro:generateContent",
       R"({"contents":[{"role":"user","parts":[{"functionResponse":{"name":"run","response":{"lines":["ok","TOKEN=@S@"]}}}]}]})",
       Numbers::Kept},
      {"a list of inputs to embed", "/v1/embeddings", R"({"model":"embed-1","input":["first","key @S@"]})"},
      // The top-level input of Responses and embeddings requests is the
      // prompt; the tool calls and outputs it holds are a tool's.
      {"an input to embed", "/v1/embeddings", R"({"model":"embed-1","input":"key @S@"})"},
      {"a Responses prompt", "/v1/responses", R"({"model":"gpt-5","input":"key @S@"})"},
      {"a Responses message", "/v1/responses",
       R"({"model":"gpt-5","input":[{"role":"user","content":[{"type":"input_text","text":"key @S@"}]}]})"},
      {"a Responses tool output", "/v1/responses",
       R"({"model":"gpt-5","input":[{"type":"function_call_output","call_id":"c1","output":"TOKEN=@S@"}]})",
       Numbers::Kept},
      // Legacy completions.
      {"an OpenAI completion prompt", "/v1/completions", R"({"model":"instruct","prompt":"key @S@"})"},
      {"an OpenAI completion prompt list", "/v1/completions", R"({"model":"instruct","prompt":["a","key @S@"]})"},
      {"a fill-in-the-middle suffix", "/v1/completions",
       R"({"model":"instruct","prompt":"def f():\n","suffix":"\nKEY = '@S@'\n"})"},
      {"an Anthropic completion prompt", "/v1/complete",
       R"({"model":"claude-2.1","prompt":"\n\nHuman: key @S@\n\nAssistant:","max_tokens_to_sample":8})"},
      // Member names as a relay that ignores letter case reads them.
      {"a capitalised content", "/v1/messages", R"({"messages":[{"role":"user","Content":"@S@"}]})"},
      {"an upper-case content", "/v1/chat/completions", R"({"messages":[{"role":"user","CONTENT":"key @S@"}]})"},
      {"a system spelt with a long s", "/v1/messages", "{\"\xc5\xbfystem\":\"@S@\",\"messages\":[]}"},
      {"a text source whose type is upper-case", "/v1/messages",
       R"({"messages":[{"role":"user","content":[{"type":"document","source":{"TYPE":"text","data":"@S@"}}]}]})"},
      {"a text source given twice, merged by the relay", "/v1/messages",
       R"({"messages":[{"role":"user","content":[{"type":"document","source":{"type":"text"},"Source":{"data":"@S@"}}]}]})"},
      // Text members of a reply, sent back in the history.
      {"a chat turn's reasoning_content", "/v1/chat/completions",
       R"({"messages":[{"role":"user","content":"hi"},{"role":"assistant","content":"ok","reasoning_content":"the key is @S@"}]})"},
      {"a chat turn's refusal", "/v1/chat/completions",
       R"({"messages":[{"role":"user","content":"hi"},{"role":"assistant","content":null,"refusal":"not @S@"}]})"},
      {"Gemini executable code", "/v1beta/models/gemini-2.5-pro:generateContent",
       R"({"contents":[{"role":"model","parts":[{"executableCode":{"language":"PYTHON","code":"k = '@S@'"}}]}]})"},
      {"Gemini code execution output", "/v1beta/models/gemini-2.5-pro:generateContent",
       R"({"contents":[{"role":"model","parts":[{"codeExecutionResult":{"outcome":"OUTCOME_OK","output":"@S@\n"}}]}]})"},
      // Secrets right after an escape.
      {"a key after a percent-escape in a data URL", "/v1/chat/completions",
       R"({"messages":[{"role":"user","content":"data:text/plain,KEY%3D@S@"}]})"},
      {"a key after a percent-escape in a link", "/v1/messages",
       R"({"messages":[{"role":"user","content":"see https://example.com/cb?key%3D@S@%26a%3D1"}]})"},
      {"a key after a line feed of quoted JSON", "/v1/messages",
       R"({"messages":[{"role":"user","content":"printf '{\"a\":1}\\n@S@'"}]})"},
      // Members named "data" or "source" that hold text, not an encoded
      // payload.
      {"a file-writing tool's data", "/v1/messages",
       R"({"messages":[{"role":"assistant","content":[{"type":"tool_use","id":"t1","name":"write","input":{"path":".env","data":"GITHUB_TOKEN=@S@"}}]}]})",
       Numbers::Kept},
      {"a file-writing tool's data that is the key alone", "/v1/messages",
       R"({"messages":[{"role":"assistant","content":[{"type":"tool_use","id":"t1","name":"write","input":{"path":"k","data":"@S@"}}]}]})",
       Numbers::Kept},
      {"a Gemini function call's data", "/v1beta/models/gemini-2.5-pro:generateContent",
       R"({"contents":[{"role":"model","parts":[{"functionCall":{"name":"write","args":{"path":".env","data":"TOKEN=@S@"}}}]}]})",
       Numbers::Kept},
      {"a Gemini function response's data", "/v1beta/models/gemini-2.5-pro:generateContent",
       R"({"contents":[{"role":"user","parts":[{"functionResponse":{"name":"read","response":{"data":{"text":"TOKEN=@S@"}}}}]}]})",
       Numbers::Kept},
      {"an image source of type url", "/v1/messages",
       R"({"messages":[{"role":"user","content":[{"type":"image","source":{"type":"url","url":"https://b.s3.amazonaws.com/a.png?X-Amz-Credential=@S@/20250101/us-east-1/s3/aws4_request"}}]}]})"},
      {"a document source of type url", "/v1/messages",
       R"({"messages":[{"role":"user","content":[{"type":"document","source":{"type":"url","url":"https://example.com/a.pdf?token=@S@&x=1"}}]}]})"},
  };
  for (const Shape& shape : shapes) {
    for (const SecretKind& kind : kShapeSecrets) {
      const std::string& secret = kind.secret;
      const std::string what = std::string(shape.what) + " with a " + kind.kind;
      const Exchange x = post(shape.path, withSecret(shape.body, secret));
      EXPECT_EQ(x.reply.status, 200) << what;
      if (kind.number && shape.numbers == Numbers::Kept) {
        EXPECT_NE(x.relayed.find(secret), std::string::npos) << what << ": digits are expected there: " << x.relayed;
        continue;
      }
      // A secret that reached the relay shows in its text, or in the text
      // of a JSON string holding it.
      const std::string_view firstLine = std::string_view(secret).substr(0, secret.find('\n'));
      EXPECT_EQ(x.relayed.find(firstLine), std::string::npos)
          << what << ": the secret reached the relay: " << x.relayed;
      EXPECT_NE(x.relayed.find(kPlaceholderPrefix), std::string::npos) << what << ": " << x.relayed;
      EXPECT_NE(x.reply.body.find("You said " + jsonText(secret)), std::string::npos) << what << ": " << x.reply.body;
    }
  }
}

// Encoded payloads pass byte for byte beside text that is masked, and a body
// with nothing to mask passes as it came, whatever its formatting.
TEST_F(RequestShapes, PayloadsAndUnmaskedBodiesPassAsTheyCame) {
  const std::string secret = kShapeSecrets[0].secret;
  struct Payload {
    const char* what;
    std::string path;
    std::string body;     // "@S@" stands for the secret
    std::string payload;  // written compact and sorted, as the rewritten body holds it
  };
  // A PNG's header and key-like bytes, as an image may hold them.
  const std::string image = "iVBORw0KGgo+@S@+AAA";
  const std::string audio = "UklGRiQAAABXQVZF" + std::string(300, 'A') + "+@S@+AAAA==";
  const Payload payloads[] = {
      {"an image source", "/v1/messages",
       R"({"messages":[{"role":"user","content":[{"type":"text","text":"@S@"},{"type":"image","source":{"type":"base64","media_type":"image/png","data":")" +
           image + R"("}}]}]})",
       R"("source":{"data":")" + image + R"(","media_type":"image/png","type":"base64"})"},
      {"an image source under a capitalised name", "/v1/messages",
       R"({"messages":[{"role":"user","content":[{"type":"text","text":"@S@"},{"type":"image","Source":{"type":"base64","data":")" +
           image + R"("}}]}]})",
       R"("Source":{"data":")" + image + R"(","type":"base64"})"},
      {"a Gemini inlineData part", "/v1beta/models/gemini-2.5-pro:generateContent",
       R"({"contents":[{"parts":[{"text":"@S@"},{"inlineData":{"mimeType":"image/png","data":")" + image + R"("}}]}]})",
       R"("inlineData":{"data":")" + image + R"(","mimeType":"image/png"})"},
      {"an audio input's base64 data", "/v1/chat/completions",
       R"({"messages":[{"role":"user","content":[{"type":"text","text":"@S@"},{"type":"input_audio","input_audio":{"data":")" +
           audio + R"(","format":"wav"}}]}]})",
       R"("input_audio":{"data":")" + audio + R"(","format":"wav"})"},
      {"a data URL", "/v1/chat/completions",
       R"({"messages":[{"role":"user","content":[{"type":"text","text":"@S@"},{"type":"image_url","image_url":{"url":"data:image/png;base64,)" +
           image + R"("}}]}]})",
       R"("url":"data:image/png;base64,)" + image + R"(")"},
  };
  for (const Payload& p : payloads) {
    const Exchange x = post(p.path, withSecret(p.body, secret));
    EXPECT_NE(x.relayed.find(withSecret(p.payload, secret)), std::string::npos) << p.what << ": " << x.relayed;
    EXPECT_NE(x.relayed.find(kPlaceholderPrefix), std::string::npos) << p.what << ": " << x.relayed;
  }

  const std::string plain =
      "{ \"model\" : \"m\",\n  \"Messages\": [ {\"CONTENT\": \"data: {\\\"a\\\": 1}\", \"n\": 1.50e0},"
      " {\"content\": [\"data:,x\", \"no secret\\u0020here\"]} ],\n  \"prompt\": [\"x\"] }\n";
  for (const char* path : {"/v1/messages", "/v1/chat/completions", "/v1/completions"}) {
    const Exchange x = post(path, plain);
    EXPECT_EQ(x.relayed, plain) << path;
  }
}

// Numbers right after an escape written out in the text, as in a pasted
// JSON log or a code string (\n, \t, \r\n, \", \u00a0) or in a URL (%20,
// %3D), and a card as a form or a URL encodes its blanks: the opt-in
// detectors find them there as after the character the escape stands for,
// in every protocol's main text member. Near misses beside the same escapes
// pass byte for byte.
struct MainText {
  const char* protocol;
  const char* path;
  const char* body;  // "@S@" stands for the text
};
const MainText kMainTexts[] = {
    {"Anthropic messages", "/v1/messages",
     R"({"model":"claude-sonnet-4","messages":[{"role":"user","content":"@S@"}]})"},
    {"Anthropic completion", "/v1/complete",
     R"({"model":"claude-2.1","prompt":"\n\nHuman: @S@\n\nAssistant:","max_tokens_to_sample":8})"},
    {"OpenAI chat", "/v1/chat/completions", R"({"model":"gpt-4o","messages":[{"role":"user","content":"@S@"}]})"},
    {"OpenAI completion", "/v1/completions", R"({"model":"instruct","prompt":"@S@"})"},
    {"OpenAI embeddings", "/v1/embeddings", R"({"model":"embed-1","input":"@S@"})"},
    {"OpenAI Responses", "/v1/responses", R"({"model":"gpt-5","input":"@S@"})"},
    {"Gemini", "/v1beta/models/gemini-2.5-pro:generateContent",
     R"({"contents":[{"role":"user","parts":[{"text":"@S@"}]}]})"},
};

TEST_F(RequestShapes, NumbersRightAfterAnEscapeAreMaskedInEveryProtocol) {
  const char* const escapes[] = {"\\n", "\\t", "\\r\\n", "\\\"", "\\u00a0", "%20", "%3D"};
  const char* const numbers[] = {"4111111111111111", "4111 1111 1111 1111", "4111-1111-1111-1111",
                                 "11010519491231002X"};
  struct Text {
    std::string text;
    std::string number;  // as the text holds it
  };
  std::vector<Text> texts;
  for (const char* e : escapes) {
    for (const char* n : numbers) texts.push_back({std::string("log:") + e + n + e + "end", n});
  }
  texts.push_back({"card=4111+1111+1111+1111&exp=12%2F29", "4111+1111+1111+1111"});
  texts.push_back({"q=card%3D4111+1111+1111+1111", "4111+1111+1111+1111"});
  texts.push_back({"https://example.com/pay?card=4111%201111%201111%201111&cvc=123", "4111%201111%201111%201111"});
  for (const MainText& m : kMainTexts) {
    for (const Text& t : texts) {
      const std::string what = std::string(m.protocol) + ", " + t.text;
      const Exchange x = post(m.path, withSecret(m.body, t.text));
      EXPECT_EQ(x.reply.status, 200) << what;
      EXPECT_EQ(x.relayed.find(t.number), std::string::npos) << what << ": the number reached the relay: " << x.relayed;
      EXPECT_NE(x.relayed.find(kPlaceholderPrefix), std::string::npos) << what << ": " << x.relayed;
      EXPECT_NE(x.reply.body.find("You said " + t.number), std::string::npos) << what << ": " << x.reply.body;
    }
  }
}

TEST_F(RequestShapes, NearMissNumbersBesideEscapesPassAsTheyCame) {
  // Each fails its check, is too long or too short, or is no number at all.
  const std::string text =
      "log:\\n12345678901234567890\\n\\t1722470400000\\t\\r\\n4111111111111112\\\"110105194912310021\\\""
      "\\u00a0f47ac10b-58cc-4372-a567-0e02b2c3d479 %209f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"
      " %3D2024061512000000 sum=19+20+21+22+23+24+25 q=4111+1111+1111+1112 %20411111111111 id_4111111111111111";
  for (const MainText& m : kMainTexts) {
    const std::string body = withSecret(m.body, text);
    const Exchange x = post(m.path, body);
    EXPECT_EQ(x.relayed, body) << m.protocol;
  }
}

// ---- Tool results' numbers, and text sent encoded ----

// Ids, timestamps and counts in a tool's result are digits the opt-in
// detectors take for a card or an identity number in a person's text: in
// every protocol's tool result they stay, and the body passes as it came.
TEST_F(RequestShapes, IdsAndTimestampsInAToolResultStay) {
  const std::string ids[] = {"1734529871231", "7345298712345676", "1844674407370955165", "173452987123456784"};
  for (const std::string& id : ids) ASSERT_TRUE(luhnValid(id) || chineseIDValid(id)) << id;
  const std::string log =
      "ts=1734529871231 request=7345298712345676 trace=1844674407370955165 user=173452987123456784 status=ok";
  const std::pair<std::string, std::string> results[] = {
      {"/v1/chat/completions", R"({"messages":[{"role":"tool","tool_call_id":"c1","content":"@S@"}]})"},
      {"/v1/messages",
       R"({"messages":[{"role":"user","content":[{"type":"tool_result","tool_use_id":"t1","content":"@S@"}]}]})"},
      {"/v1/responses", R"({"model":"gpt-5","input":[{"type":"function_call_output","call_id":"c1","output":"@S@"}]})"},
      {"/v1beta/models/gemini-2.5-pro:generateContent",
       R"({"contents":[{"role":"user","parts":[{"functionResponse":{"name":"run","response":{"output":"@S@"}}}]}]})"},
  };
  for (const auto& [path, shape] : results) {
    const std::string body = withSecret(shape, log);
    EXPECT_EQ(post(path, body).relayed, body) << path;
  }
  // The same log as a person's text is masked.
  const Exchange x = post("/v1/chat/completions", withSecret(R"({"messages":[{"role":"user","content":"@S@"}]})", log));
  for (const std::string& id : ids) EXPECT_EQ(x.relayed.find(id), std::string::npos) << x.relayed;
}

// The text as base64 writes it, wrapped in lines of `width` ended by
// `lineBreak` (one line when 0).
std::string base64Lines(std::string_view text, std::size_t width, std::string_view lineBreak) {
  const std::string encoded = base::base64Encode(text);
  if (width == 0) return encoded;
  std::string out;
  for (std::size_t at = 0; at < encoded.size(); at += width) out += encoded.substr(at, width) + std::string(lineBreak);
  return out;
}

// Every string of a JSON value.
void allStrings(const base::ojson& v, std::vector<std::string>& out) {
  if (v.is_string()) out.push_back(v.get<std::string>());
  if (v.is_structured())
    for (const auto& item : v) allStrings(item, out);
}

// Text sent base64-encoded (a data URL of text, a file part holding a .env,
// a document or a tool's file in base64) is read as the text it is: the
// relay gets it encoded as it came, its secrets masked.
TEST_F(RequestShapes, EncodedTextIsMaskedAndEncodedAsItCame) {
  struct Encoded {
    const char* what;
    std::string path;
    std::string body;   // "@E@" stands for the encoded text
    std::string head;   // what comes before the base64 ("data:…;base64,")
    std::size_t width;  // the lines it is wrapped in (0: one line)
    std::string lineBreak;
    Numbers numbers;
  };
  const Encoded rows[] = {
      {"a chat file part of a .env", "/v1/chat/completions",
       R"({"messages":[{"role":"user","content":[{"type":"text","text":"check"},{"type":"file","file":{"filename":".env","file_data":"@E@"}}]}]})",
       "data:text/plain;base64,", 0, "", Numbers::Masked},
      {"a chat file part of a .env typed as bytes", "/v1/chat/completions",
       R"({"messages":[{"role":"user","content":[{"type":"file","file":{"filename":".env","file_data":"@E@"}}]}]})",
       "data:application/octet-stream;base64,", 0, "", Numbers::Masked},
      {"a chat file part in bare base64", "/v1/chat/completions",
       R"({"messages":[{"role":"user","content":[{"type":"file","file":{"filename":".env","file_data":"@E@"}}]}]})", "",
       0, "", Numbers::Masked},
      {"a Responses input file of JSON", "/v1/responses",
       R"({"model":"gpt-5","input":[{"role":"user","content":[{"type":"input_file","filename":"config.json","file_data":"@E@"}]}]})",
       "data:application/json;base64,", 0, "", Numbers::Masked},
      {"a data URL without a media type", "/v1/chat/completions", R"({"messages":[{"role":"user","content":"@E@"}]})",
       "data:;base64,", 0, "", Numbers::Masked},
      {"an Anthropic plain-text document in base64", "/v1/messages",
       R"({"messages":[{"role":"user","content":[{"type":"document","source":{"type":"base64","media_type":"text/plain","data":"@E@"}}]}]})",
       "", 0, "", Numbers::Masked},
      {"a Gemini inlineData part of text", "/v1beta/models/gemini-2.5-pro:generateContent",
       R"({"contents":[{"role":"user","parts":[{"text":"check"},{"inlineData":{"mimeType":"text/plain","data":"@E@"}}]}]})",
       "", 0, "", Numbers::Masked},
      {"a tool's file in MIME base64", "/v1/messages",
       R"({"messages":[{"role":"assistant","content":[{"type":"tool_use","id":"t1","name":"write","input":{"path":".env","encoding":"base64","data":"@E@"}}]}]})",
       "", 76, "\n", Numbers::Kept},
      {"a Gemini function response's file in PEM-wide lines", "/v1beta/models/gemini-2.5-pro:generateContent",
       R"({"contents":[{"role":"user","parts":[{"functionResponse":{"name":"read","response":{"data":"@E@"}}}]}]})", "",
       64, "\r\n", Numbers::Kept},
  };
  for (const Encoded& row : rows) {
    for (const SecretKind& kind : kShapeSecrets) {
      const std::string what = std::string(row.what) + " with a " + kind.kind;
      const std::string env =
          "# settings of the staging deployment: keep this file out of the repository\nAPP_ENV=staging\n"
          "LOG_LEVEL=debug\nDATABASE_URL=postgres://app@localhost:5432/app\nREGION=eu-west-1\nSECRET=" +
          kind.secret + "\n";
      const std::string encoded = base64Lines(env, row.width, row.lineBreak);
      std::string body = row.body;
      body.replace(body.find("@E@"), 3, jsonText(row.head + encoded));
      const Exchange x = post(row.path, body);
      EXPECT_EQ(x.reply.status, 200) << what;
      // What the relay got: the payload, found by what it decodes to.
      auto relayed = base::parseJSON(x.relayed);
      ASSERT_TRUE(relayed) << what << ": " << x.relayed;
      std::vector<std::string> strings;
      allStrings(*relayed, strings);
      std::string payload, decoded;
      for (const std::string& str : strings) {
        if (!str.starts_with(row.head)) continue;
        auto text = base::base64Decode(std::string_view(str).substr(row.head.size()));
        if (text && text->starts_with("# settings")) {
          payload = str;
          decoded = *text;
        }
      }
      ASSERT_FALSE(payload.empty()) << what << ": " << x.relayed;
      if (kind.number && row.numbers == Numbers::Kept) {
        EXPECT_EQ(payload, row.head + encoded) << what << ": digits are expected there";
        continue;
      }
      const std::string_view firstLine = std::string_view(kind.secret).substr(0, kind.secret.find('\n'));
      EXPECT_EQ(decoded.find(firstLine), std::string::npos) << what << ": " << decoded;
      EXPECT_NE(decoded.find(kPlaceholderPrefix), std::string::npos) << what << ": " << decoded;
      EXPECT_EQ(x.relayed.find(firstLine), std::string::npos) << what;
      // Written as it came: its head, its alphabet and padding, its lines.
      EXPECT_EQ(payload, row.head + base64Lines(decoded, row.width, row.lineBreak)) << what;
    }
  }
}

// Binary payloads pass byte for byte whatever bytes they hold, a key's
// among them, beside text that is masked; and a body whose encoded text
// holds nothing to mask passes as it came.
TEST_F(RequestShapes, BinaryPayloadsPassWhateverTheyHold) {
  const std::string key = kShapeSecrets[0].secret;
  const std::string png =
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";
  const std::string pdf = base::base64Encode(
      "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Key (" + key + ") /Length 12 >>\nstream\nBT (" + key +
      ") ET\nendstream\nendobj\ntrailer\n<< /Root 1 0 R /Info (" + key + ") >>\nstartxref\n0\n%%EOF\n");
  // A large image whose bytes hold the key many times over: told binary
  // by its first bytes.
  std::string large = "\x89PNG\r\n\x1a\n";
  while (large.size() < (1 << 20)) large += "\x01\x02" + key + "\xff\xfe" + std::string(64, '\0');
  const std::string largeImage = base::base64Encode(large);
  const std::pair<std::string, std::string> payloads[] = {
      {"/v1/chat/completions", "data:image/png;base64," + png},
      {"/v1/chat/completions", "data:application/pdf;base64," + pdf},
      {"/v1/chat/completions", "data:;base64," + pdf},
      {"/v1/chat/completions", pdf},
      {"/v1/chat/completions", largeImage},
  };
  for (const auto& [path, payload] : payloads) {
    const std::string body = R"({"messages":[{"role":"user","content":[{"type":"text","text":")" + key +
                             R"("},{"type":"file","file":{"filename":"f","file_data":")" + payload + R"("}}]}]})";
    const Exchange x = post(path, body);
    EXPECT_NE(x.relayed.find(kPlaceholderPrefix), std::string::npos) << payload.substr(0, 40);
    EXPECT_NE(x.relayed.find(R"("file_data":")" + payload + "\""), std::string::npos) << payload.substr(0, 40);
  }
  const std::string image = R"({"messages":[{"role":"user","content":[{"type":"text","text":")" + key +
                            R"("},{"type":"image","source":{"type":"base64","media_type":"image/png","data":")" +
                            largeImage + R"("}}]}]})";
  EXPECT_NE(post("/v1/messages", image).relayed.find(largeImage), std::string::npos);

  const std::string plain = base::base64Encode("APP_ENV=staging\nLOG_LEVEL=debug\nREGION=eu-west-1\n");
  const std::string nothing =
      R"({"messages":[{"role":"user","content":[{"type":"file","file":{"file_data":"data:text/plain;base64,)" + plain +
      R"("}},{"type":"text","text":"data:;base64,)" + plain + R"("}]}]})";
  EXPECT_EQ(post("/v1/chat/completions", nothing).relayed, nothing);
}

}  // namespace
}  // namespace tollvane::sanitizer
