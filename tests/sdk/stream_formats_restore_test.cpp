// The two streamed reply formats besides the delta events of chat streams: a
// legacy completion's event stream, whose events carry their text itself,
// and Gemini's streamGenerateContent without "alt=sse", one JSON array sent
// element by element. A placeholder cut between two events or two elements,
// at any offset, reaches the tool whole, restored.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "sdk/sanitizer/placeholder.h"
#include "sdk/sanitizer/sse_restore.h"
#include "tests/sdk/sanitizer_fixture.h"

namespace tollvane::sanitizer {
namespace {

using json = nlohmann::json;

const std::string kStreamSecret = "ghp_Ab3dE5gH7jK9mN1pQ2sT4vW6yZ8aB0cD2eF4";

std::string legacyChunk(std::string_view text) {
  return "data: {\"id\":\"cmpl-1\",\"object\":\"text_completion\",\"choices\":[{\"text\":" + quoteJSON(text) +
         ",\"index\":0,\"logprobs\":null,\"finish_reason\":null}],\"model\":\"instruct\"}\n\n";
}

std::string anthropicCompletion(std::string_view text) {
  return "event: completion\ndata: {\"type\":\"completion\",\"id\":\"compl_1\",\"completion\":" + quoteJSON(text) +
         ",\"stop_reason\":null,\"model\":\"claude-2.1\"}\n\n";
}

std::string geminiElement(std::string_view text) {
  return "{\n  \"candidates\": [{\"content\": {\"parts\": [{\"text\": " + quoteJSON(text) +
         "}],\"role\": \"model\"},\"index\": 0}],\n  \"modelVersion\": \"gemini-2.5-pro\"\n}";
}

// The texts of a legacy completion stream (OpenAI's choices, or Anthropic's
// completion events), joined in order.
std::string legacyText(const std::string& stream) {
  std::string text;
  for (std::size_t at = 0; (at = stream.find("data: ", at)) != std::string::npos;) {
    const std::size_t end = stream.find('\n', at);
    const std::string data = stream.substr(at + 6, end - at - 6);
    at = end;
    if (data == "[DONE]") continue;
    const json event = json::parse(data);
    text += event.contains("completion") ? event["completion"].get<std::string>()
                                         : event["choices"][0]["text"].get<std::string>();
  }
  return text;
}

// The texts of a Gemini array stream, joined in order; the stream must be one
// JSON array.
std::string geminiText(const std::string& stream) {
  const json elements = json::parse(stream);
  EXPECT_TRUE(elements.is_array()) << stream;
  std::string text;
  for (const auto& e : elements) text += e["candidates"][0]["content"]["parts"][0]["text"].get<std::string>();
  return text;
}

TEST(StreamFormats, LegacyCompletionTextIsRestoredWhereverThePlaceholderIsCut) {
  Mapping m(kKey);
  const std::string ph = m.PutOrGet(kStreamSecret);
  const std::string want = "key: " + kStreamSecret + " done";
  for (std::size_t cut = 0; cut <= ph.size(); ++cut) {
    const std::string streams[] = {
        legacyChunk("key: " + ph.substr(0, cut)) + legacyChunk(ph.substr(cut) + " done") + "data: [DONE]\n\n",
        anthropicCompletion("key: " + ph.substr(0, cut)) + anthropicCompletion(ph.substr(cut) + " done"),
    };
    for (const std::string& stream : streams) {
      // Fed whole, and cut in the middle of the second event.
      for (std::size_t piece : {stream.size(), stream.size() / 2 + 7}) {
        SSERestorer r(m);
        std::string out;
        for (std::size_t at = 0; at < stream.size(); at += piece) out += r.Write(stream.substr(at, piece));
        out += r.Final();
        EXPECT_EQ(legacyText(out), want) << "cut at " << cut << ", pieces of " << piece << ":\n" << out;
      }
    }
  }
}

TEST(StreamFormats, GeminiArrayStreamIsRestoredWhereverThePlaceholderIsCut) {
  Mapping m(kKey);
  const std::string ph = m.PutOrGet(kStreamSecret);
  const std::string want = "key: " + kStreamSecret + " done";
  for (std::size_t cut = 0; cut <= ph.size(); ++cut) {
    const std::string stream =
        "[" + geminiElement("key: " + ph.substr(0, cut)) + "\n,\r\n" + geminiElement(ph.substr(cut) + " done") + "\n]";
    for (std::size_t piece : {stream.size(), std::size_t{1}, std::size_t{17}}) {
      JSONArrayRestorer r(m);
      std::string out;
      for (std::size_t at = 0; at < stream.size(); at += piece) out += r.Write(stream.substr(at, piece));
      out += r.Final();
      EXPECT_EQ(geminiText(out), want) << "cut at " << cut << ", pieces of " << piece << ":\n" << out;
    }
  }
}

// Elements without a placeholder pass byte for byte, and so does the whole
// array when the mapping knows none; other members are restored as a reply
// held whole would have them; a body that is no array is restored whole.
TEST(StreamFormats, GeminiArrayStreamKeepsWhatItNeedNotChange) {
  Mapping m(kKey);
  const std::string plain = "[" + geminiElement("hello") + "\r\n,\r\n" + geminiElement(" world") + "\r\n]";
  {
    JSONArrayRestorer r(m);
    EXPECT_EQ(r.Write(plain) + r.Final(), plain);
  }
  const std::string ph = m.PutOrGet(kStreamSecret);
  {
    JSONArrayRestorer r(m);
    EXPECT_EQ(r.Write(plain) + r.Final(), plain);
  }
  const std::string code = R"([{"candidates":[{"content":{"parts":[{"executableCode":{"code":"k = ')" + ph +
                           R"('","language":"PYTHON"}}]}}]}])";
  {
    JSONArrayRestorer r(m);
    const std::string out = r.Write(code) + r.Final();
    EXPECT_NE(out.find("k = '" + kStreamSecret + "'"), std::string::npos) << out;
  }
  const std::string error = R"({"error":{"code":400,"message":"bad )" + ph + R"("}})";
  {
    JSONArrayRestorer r(m);
    std::string out;
    for (char c : error) out += r.Write(std::string(1, c));
    out += r.Final();
    EXPECT_EQ(json::parse(out)["error"]["message"], "bad " + kStreamSecret) << out;
  }
}

}  // namespace
}  // namespace tollvane::sanitizer
