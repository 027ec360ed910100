// The two streamed reply formats besides the delta events of chat streams: a
// legacy completion's event stream, whose events carry their text itself,
// and Gemini's streamGenerateContent without "alt=sse", one JSON array sent
// element by element. A placeholder cut between two events or two elements,
// at any offset, reaches the tool whole, restored. Gemini's chunks in either
// form (with "alt=sse" an event stream) keep a candidate's text whole across
// its parts and in order among its thoughts and function calls.
#include <map>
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

// Gemini chunks, in both forms of its stream: with "alt=sse" an event
// stream of chunks, without it one JSON array of them.
enum class GeminiForm { kEvents, kArray };

std::string textPart(std::string_view text) { return "{\"text\":" + quoteJSON(text) + "}"; }
std::string thoughtPart(std::string_view text) { return "{\"text\":" + quoteJSON(text) + ",\"thought\":true}"; }
const std::string kCallPart = R"({"functionCall":{"args":{"command":"ls"},"name":"run_shell"}})";

std::string candidate(const std::vector<std::string>& parts, int index = 0, bool finished = false) {
  std::string out = "{\"content\":{\"parts\":[";
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "," : "") + parts[i];
  out += "],\"role\":\"model\"}";
  if (finished) out += ",\"finishReason\":\"STOP\"";
  return out + ",\"index\":" + std::to_string(index) + "}";
}

std::string chunk(const std::vector<std::string>& candidates) {
  std::string out = "{\"candidates\":[";
  for (std::size_t i = 0; i < candidates.size(); ++i) out += (i ? "," : "") + candidates[i];
  return out + "],\"modelVersion\":\"gemini-2.5-pro\",\"usageMetadata\":{\"totalTokenCount\":9}}";
}

std::string geminiStream(GeminiForm form, const std::vector<std::string>& chunks) {
  std::string out = form == GeminiForm::kArray ? "[" : "";
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (form == GeminiForm::kArray) {
      out += (i ? ",\r\n" : "") + chunks[i];
    } else {
      out += "data: " + chunks[i] + "\r\n\r\n";
    }
  }
  return form == GeminiForm::kArray ? out + "]" : out;
}

// The chunks of a Gemini stream in order, in either form.
std::vector<json> geminiChunks(GeminiForm form, const std::string& stream) {
  std::vector<json> chunks;
  if (form == GeminiForm::kArray) {
    const json elements = json::parse(stream);
    EXPECT_TRUE(elements.is_array()) << stream;
    for (const auto& e : elements) chunks.push_back(e);
    return chunks;
  }
  for (std::size_t at = 0; (at = stream.find("data: ", at)) != std::string::npos;) {
    const std::size_t end = stream.find('\n', at);
    chunks.push_back(json::parse(stream.substr(at + 6, end - at - 6)));
    at = end;
  }
  return chunks;
}

// What a client shows of each candidate (by its index), in the order it got
// it: runs of thought ("thought(…)") and answer text ("text(…)") and a
// "call" for each function call; pieces of one kind that come one after
// the other make one run.
std::map<int, std::string> transcript(GeminiForm form, const std::string& stream) {
  std::map<int, std::string> shown;
  std::map<int, std::string> open;  // the kind of each candidate's last run
  for (const json& c : geminiChunks(form, stream)) {
    for (const json& cand : c["candidates"]) {
      const int index = cand.value("index", 0);
      std::string& out = shown[index];
      if (!cand.contains("content")) continue;
      for (const json& part : cand["content"]["parts"]) {
        if (!part.contains("text") && !part.contains("functionCall")) continue;  // a signature
        const std::string kind = part.contains("functionCall")  ? "call"
                                 : part.value("thought", false) ? "thought"
                                                                : "text";
        std::string& run = open[index];
        if (run != kind && !run.empty()) out += ")";
        if (kind == "call") {
          out += " call ";
          run.clear();
          continue;
        }
        if (run != kind) out += kind + "(";
        run = kind;
        out += part["text"].get<std::string>();
      }
    }
  }
  for (auto& [index, out] : shown)
    if (!open[index].empty()) out += ")";
  return shown;
}

// Feeds a Gemini stream through the restorer of its form, in pieces of the
// given size.
std::string restoreGemini(GeminiForm form, const Mapping& m, const std::string& stream, std::size_t piece) {
  std::string out;
  const auto feed = [&](auto& r) {
    for (std::size_t at = 0; at < stream.size(); at += piece) out += r.Write(stream.substr(at, piece));
    out += r.Final();
  };
  if (form == GeminiForm::kArray) {
    JSONArrayRestorer r(m);
    feed(r);
  } else {
    SSERestorer r(m);
    feed(r);
  }
  return out;
}

std::size_t occurrences(std::string_view hay, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

const char* formName(GeminiForm form) { return form == GeminiForm::kArray ? "array" : "alt=sse"; }

// A placeholder cut between two text parts of one chunk, or across a shift
// of the part index (a thinking model's chunk of a thought and the start of
// the answer, then the answer's next chunk at part 0), comes back whole, in
// its place: the candidate's text read in order is the original's with the
// secret in it, and no piece arrives after text that followed it.
TEST(StreamFormats, GeminiPlaceholderCutAcrossPartsComesBackWholeAndInOrder) {
  Mapping m(kKey);
  const std::string ph = m.PutOrGet(kStreamSecret);
  struct Shape {
    const char* what;
    std::vector<std::string> (*chunks)(std::string_view first, std::string_view rest);
    std::string want;
  } shapes[] = {
      {"two parts of one chunk",
       [](std::string_view first, std::string_view rest) {
         return std::vector<std::string>{
             chunk({candidate({textPart("echo " + std::string(first)), textPart(std::string(rest) + " end")})}),
             chunk({candidate({textPart(" next")})})};
       },
       "text(echo " + kStreamSecret + " end next)"},
      {"across a shift of the part index",
       [](std::string_view first, std::string_view rest) {
         return std::vector<std::string>{
             chunk({candidate({thoughtPart("I will echo it"), textPart("echo " + std::string(first))})}),
             chunk({candidate({textPart(std::string(rest) + " end")})}),
             chunk({candidate({textPart(" next")}, 0, true)})};
       },
       "thought(I will echo it)text(echo " + kStreamSecret + " end next)"},
  };
  for (const GeminiForm form : {GeminiForm::kEvents, GeminiForm::kArray}) {
    for (const Shape& shape : shapes) {
      for (std::size_t cut = 0; cut <= ph.size(); ++cut) {
        const std::string stream = geminiStream(form, shape.chunks(ph.substr(0, cut), ph.substr(cut)));
        for (std::size_t piece : {stream.size(), std::size_t{1}, std::size_t{23}}) {
          const std::string out = restoreGemini(form, m, stream, piece);
          const auto shown = transcript(form, out);
          ASSERT_EQ(shown.size(), 1u) << out;
          ASSERT_EQ(shown.at(0), shape.want)
              << formName(form) << ", " << shape.what << ", cut at " << cut << ", pieces of " << piece << ":\n"
              << out;
          ASSERT_EQ(out.find(kPlaceholderPrefix.substr(0, 3)), std::string::npos) << out;
        }
      }
    }
  }
}

// Where a held piece goes when no text continues it: a thought's piece stays
// a thought and goes out before the answer; a function call, or the
// candidate's end, puts it out in its place; each candidate holds its own.
// What is cut off by the stream's end goes out at the end, alone.
TEST(StreamFormats, GeminiHeldTextKeepsItsPlaceAmongPartsAndCandidates) {
  Mapping m(kKey);
  const std::string ph = m.PutOrGet(kStreamSecret);
  const std::string s = kStreamSecret;
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
    std::map<int, std::string> want;
    bool same = false;  // the stream passes byte for byte
  } cases[] = {
      {"a thought's piece is not joined with the answer",
       {chunk({candidate({thoughtPart("hmm <<")})}), chunk({candidate({textPart("answer")}, 0, true)})},
       {{0, "thought(hmm <<)text(answer)"}}},
      {"nor when the answer follows in the same chunk",
       {chunk({candidate({thoughtPart("hmm <<"), textPart("answer")})})},
       {{0, "thought(hmm <<)text(answer)"}},
       true},
      {"a thought cut across chunks is joined with the next thought",
       {chunk({candidate({thoughtPart("say " + ph.substr(0, 20))})}),
        chunk({candidate({thoughtPart(ph.substr(20) + " now"), textPart("ok")}, 0, true)})},
       {{0, "thought(say " + s + " now)text(ok)"}}},
      {"a function call ends the text before it",
       {chunk({candidate({textPart("run <<"), kCallPart})}), chunk({candidate({textPart(" done")}, 0, true)})},
       {{0, "text(run <<) call text( done)"}},
       true},
      {"also when it comes in the next chunk",
       {chunk({candidate({textPart("run <<")})}), chunk({candidate({kCallPart})}),
        chunk({candidate({textPart(" done")}, 0, true)})},
       {{0, "text(run <<) call text( done)"}}},
      {"a part of a thought's signature alone ends nothing",
       {chunk({candidate({textPart("a " + ph.substr(0, 20))})}), chunk({candidate({R"({"thoughtSignature":"c2ln"})"})}),
        chunk({candidate({textPart(ph.substr(20) + " b")}, 0, true)})},
       {{0, "text(a " + s + " b)"}}},
      {"each candidate holds its own",
       {chunk({candidate({textPart("a " + ph.substr(0, 25))}, 0), candidate({textPart("b " + ph.substr(0, 10))}, 1)}),
        chunk({candidate({textPart(ph.substr(10) + " B")}, 1, true)}),
        chunk({candidate({textPart(ph.substr(25) + " A")}, 0, true)})},
       {{0, "text(a " + s + " A)"}, {1, "text(b " + s + " B)"}}},
      {"a finished candidate's piece stays in its chunk",
       {chunk({candidate({textPart("end <<")}, 0, true)})},
       {{0, "text(end <<)"}},
       true},
      {"a cut-off stream's piece goes out at its end, without the parts beside it",
       {chunk({candidate({kCallPart, textPart("end " + ph.substr(0, 30))})})},
       {{0, " call text(end " + ph.substr(0, 30) + ")"}}},
  };
  for (const GeminiForm form : {GeminiForm::kEvents, GeminiForm::kArray}) {
    for (const Case& c : cases) {
      const std::string stream = geminiStream(form, c.chunks);
      for (std::size_t piece : {stream.size(), std::size_t{1}}) {
        const std::string out = restoreGemini(form, m, stream, piece);
        EXPECT_EQ(transcript(form, out), c.want) << formName(form) << ", " << c.what << ":\n" << out;
        if (c.same) {
          EXPECT_EQ(out, stream) << formName(form) << ", " << c.what;
        }
      }
    }
  }
}

// What a stream holds is bounded with the events its held texts are cut
// from: once that would pass the bound, a text goes out whole, its start of
// a placeholder in place, instead of being held.
TEST(StreamFormats, HeldTextsStayWithinTheirBound) {
  Mapping m(kKey);
  m.PutOrGet(kStreamSecret);
  // One chunk of a little more than a quarter of the bound, whose sixteen
  // candidates each end with the start of a placeholder: three are held,
  // each counting the chunk, and go out at the end; the rest in place.
  const std::string text(kMaxHeldBytes / 64, 'x');
  std::vector<std::string> candidates;
  std::map<int, std::string> want;
  for (int c = 0; c < 16; ++c) {
    candidates.push_back(candidate({textPart(text + " <<")}, c));
    want[c] = "text(" + text + " <<)";
  }
  const std::string stream = geminiStream(GeminiForm::kEvents, {chunk(candidates)});
  const std::string out = restoreGemini(GeminiForm::kEvents, m, stream, stream.size());
  EXPECT_EQ(transcript(GeminiForm::kEvents, out), want);
  EXPECT_EQ(occurrences(out, "data: "), 4u);
  EXPECT_EQ(occurrences(out, " <<\""), 13u);
}

}  // namespace
}  // namespace tollvane::sanitizer
