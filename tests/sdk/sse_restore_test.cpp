#include "sdk/sanitizer/sse_restore.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/sanitizer/placeholder.h"
#include "tests/sdk/sanitizer_fixture.h"

namespace tollvane::sanitizer {
namespace {

const std::string kSecret = "sk-ant-api03-REALSECRETVALUE1234567890";

struct SseFixture {
  Mapping m{kKey};
  std::string ph = m.PutOrGet(kSecret);
};

// Written as the restorer writes events again (keys sorted), so that a
// re-written event can be compared with one built here.
std::string anthropicDelta(int index, std::string_view text, std::string_view kind = "text_delta") {
  const char* field = kind == "thinking_delta" ? "thinking" : "text";
  return "event: content_block_delta\ndata: {\"delta\":{\"" + std::string(field) + "\":" + quoteJSON(text) +
         ",\"type\":\"" + std::string(kind) + "\"},\"index\":" + std::to_string(index) +
         ",\"type\":\"content_block_delta\"}\n\n";
}
std::string anthropicStop(int index) {
  return "event: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":" + std::to_string(index) +
         "}\n\n";
}
std::string openAIChunk(std::string_view text, int index = 0) {
  return "data: {\"id\":\"c1\",\"choices\":[{\"index\":" + std::to_string(index) +
         ",\"delta\":{\"content\":" + quoteJSON(text) + "}}]}\n\n";
}
std::string geminiChunk(std::string_view text) {
  return "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":" + quoteJSON(text) +
         "}],\"role\":\"model\"},\"index\":0}]}\r\n\r\n";
}

// OpenAI Responses events, keys sorted as the restorer writes them.
std::string responsesEvent(std::string_view type, std::string_view members) {
  return "event: " + std::string(type) + "\ndata: {" + std::string(members) + ",\"type\":\"" + std::string(type) +
         "\"}\n\n";
}
std::string responsesDelta(std::string_view text, int output = 0, int content = 0) {
  return responsesEvent("response.output_text.delta",
                        "\"content_index\":" + std::to_string(content) + ",\"delta\":" + quoteJSON(text) +
                            ",\"item_id\":\"msg_1\",\"output_index\":" + std::to_string(output) +
                            ",\"sequence_number\":4");
}
std::string responsesTextDone(std::string_view text, int output = 0, int content = 0) {
  return responsesEvent("response.output_text.done", "\"content_index\":" + std::to_string(content) +
                                                         ",\"item_id\":\"msg_1\",\"output_index\":" +
                                                         std::to_string(output) + ",\"text\":" + quoteJSON(text));
}

// Feeds the stream in the given pieces and returns everything sent.
std::string run(const Mapping& m, const std::vector<std::string_view>& pieces) {
  SSERestorer r(m);
  std::string out;
  for (auto p : pieces) out += r.Write(p);
  return out + r.Final();
}
std::string runWhole(const Mapping& m, std::string_view body) { return run(m, {body}); }

// The text the client sees: every text field of the three protocols' delta
// events, in order.
std::string shownText(std::string_view stream) {
  std::string text;
  std::size_t pos = 0;
  while (pos < stream.size()) {
    std::int64_t end = nextEventBoundary(stream.substr(pos));
    const std::string_view ev = stream.substr(pos, end < 0 ? std::string_view::npos : static_cast<std::size_t>(end));
    pos += ev.size();
    const std::size_t d = ev.find("data: ");
    if (d == std::string_view::npos) continue;
    auto obj = decodeFirstJSON(ev, d + 6);
    if (!obj || !obj->value.isObject()) continue;
    const JSONValue& v = obj->value;
    if (const auto* delta = v.find("delta")) {
      for (const char* f : {"text", "thinking"})
        if (const auto* t = delta->find(f)) text += t->text;
      if (const auto* type = v.find("type"); type && type->text == "response.output_text.delta") text += delta->text;
    }
    if (const auto* choices = v.find("choices"))
      for (const auto& c : choices->items)
        if (const auto* delta = c.find("delta"))
          if (const auto* t = delta->find("content")) text += t->text;
    if (const auto* cands = v.find("candidates"))
      for (const auto& c : cands->items)
        for (const auto& p : c.find("content")->find("parts")->items)
          if (const auto* t = p.find("text")) text += t->text;
  }
  return text;
}

std::size_t count(std::string_view hay, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

// A whole stream and what the client must get of it.
struct RewriteCase {
  const char* what;
  std::string in;
  std::string out;  // empty: byte for byte the input
};

template <std::size_t N>
void expectRewrites(const Mapping& m, const RewriteCase (&cases)[N]) {
  for (const auto& c : cases) EXPECT_EQ(runWhole(m, c.in), c.out.empty() ? c.in : c.out) << c.what;
}

TEST(SSERestore, PlaceholderSplitAtEveryOffsetIsRestoredExactlyOnce) {
  SseFixture f;
  for (std::size_t k = 0; k <= f.ph.size(); ++k) {
    const std::string stream = anthropicDelta(0, "before " + f.ph.substr(0, k)) +
                               anthropicDelta(0, f.ph.substr(k) + " after") + anthropicStop(0);
    // And the body itself cut at every byte.
    for (std::size_t cut = 0; cut <= stream.size(); cut += (k % 7 == 0 ? 1 : 37)) {
      const std::string out = run(f.m, {std::string_view(stream).substr(0, cut), std::string_view(stream).substr(cut)});
      ASSERT_EQ(shownText(out), "before " + kSecret + " after") << "split " << k << " cut " << cut;
      ASSERT_EQ(count(out, kSecret), 1u) << "split " << k << " cut " << cut;
      ASSERT_EQ(count(out, kPlaceholderPrefix), 0u);
    }
  }
}

TEST(SSERestore, ThreeWaySplitAndByteByByteFeeding) {
  SseFixture f;
  const std::string stream = anthropicDelta(1, "x" + f.ph.substr(0, 10)) + anthropicDelta(1, f.ph.substr(10, 30)) +
                             anthropicDelta(1, f.ph.substr(40) + "y") + anthropicStop(1);
  std::vector<std::string> bytes;
  for (char c : stream) bytes.emplace_back(1, c);
  const std::string out = run(f.m, std::vector<std::string_view>(bytes.begin(), bytes.end()));
  EXPECT_EQ(out, runWhole(f.m, stream));
  EXPECT_EQ(shownText(out), "x" + kSecret + "y");
}

TEST(SSERestore, TheThreeProtocolsStreamsAreRestored) {
  SseFixture f;
  const std::string half1 = f.ph.substr(0, 25), half2 = f.ph.substr(25);
  struct Case {
    const char* what;
    std::string stream;
  } cases[] = {
      {"anthropic", "event: message_start\ndata: {\"type\":\"message_start\"}\n\n" + anthropicDelta(0, "key " + half1) +
                        anthropicDelta(0, half2 + " and " + f.ph) + anthropicStop(0) +
                        "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n"},
      {"openai", openAIChunk("key " + half1) + openAIChunk(half2 + " and " + f.ph) + "data: [DONE]\n\n"},
      {"gemini", geminiChunk("key " + half1) + geminiChunk(half2 + " and " + f.ph)},
  };
  for (const auto& c : cases) {
    const std::string out = runWhole(f.m, c.stream);
    EXPECT_EQ(shownText(out), "key " + kSecret + " and " + kSecret) << c.what << "\n" << out;
    EXPECT_EQ(count(out, kPlaceholderPrefix), 0u) << c.what;
  }
}

TEST(SSERestore, HeldTailsGoOutAtTheRightMoment) {
  SseFixture f;
  const std::string start = f.ph.substr(0, 30);
  // A block ends while a tail is held: one extra delta before the stop.
  std::string out = runWhole(f.m, anthropicDelta(2, "a" + start) + anthropicStop(2));
  EXPECT_EQ(out, anthropicDelta(2, "a") + anthropicDelta(2, start) + anthropicStop(2));
  // OpenAI: before the end-of-stream marker.
  out = runWhole(f.m, openAIChunk("a<<") + "data: [DONE]\n\n");
  EXPECT_EQ(out,
            "data: {\"choices\":[{\"delta\":{\"content\":\"a\"},\"index\":0}],\"id\":\"c1\"}\n\n"
            "data: {\"choices\":[{\"delta\":{\"content\":\"<<\"},\"index\":0}],\"id\":\"c1\"}\n\n"
            "data: [DONE]\n\n");
  // Gemini without a marker: at the end.
  out = runWhole(f.m, geminiChunk("a<<__TOL"));
  EXPECT_EQ(shownText(out), "a<<__TOL");
  EXPECT_EQ(count(out, "data: "), 2u);
  // "<<" that starts no placeholder goes out in front of the next delta.
  out = runWhole(f.m, anthropicDelta(0, "x <<") + anthropicDelta(0, " y") + anthropicStop(0));
  EXPECT_EQ(out, anthropicDelta(0, "x ") + anthropicDelta(0, "<< y") + anthropicStop(0));
}

TEST(SSERestore, FlushEventCarriesOnlyItsOwnSlot) {
  SseFixture f;
  const std::string chunk =
      "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"zero\"}},{\"index\":1,\"delta\":{\"content\":\"one " +
      f.ph.substr(0, 12) + "\"}}]}\n\n";
  const std::string out = runWhole(f.m, chunk + "data: [DONE]\n\n");
  EXPECT_EQ(out,
            "data: {\"choices\":[{\"delta\":{\"content\":\"zero\"},\"index\":0},{\"delta\":{\"content\":\"one "
            "\"},\"index\":1}]}\n\n"
            "data: {\"choices\":[{\"delta\":{\"content\":\"\"},\"index\":0},{\"delta\":{\"content\":\"" +
                f.ph.substr(0, 12) + "\"},\"index\":1}]}\n\ndata: [DONE]\n\n");
  EXPECT_EQ(count(out, "zero"), 1u) << "another slot's text is never repeated";
}

TEST(SSERestore, WhatPassesUnchangedAndWhatIsRewritten) {
  SseFixture f;
  const RewriteCase cases[] = {
      {"comment, ping, id and retry lines",
       ": keep-alive\n\nevent: ping\ndata: {\"type\":\"ping\"}\nid: 7\n\nretry: 5\n\n", ""},
      {"event without data", "event: x\n\n", ""},
      {"CRLF event without a placeholder", "event: a\r\ndata: {\"type\":\"x\"}\r\n\r\n", ""},
      {"CRLF event with a placeholder is written with LF",
       "event: content_block_delta\r\ndata: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":"
       "\"text_delta\",\"text\":\"" +
           f.ph + "\"}}\r\nid: 3\r\n\r\n",
       "event: content_block_delta\ndata: {\"delta\":{\"text\":\"" + kSecret +
           "\",\"type\":\"text_delta\"},\"index\":0,\"type\":\"content_block_delta\"}\n\n"},
      {"thinking delta restored", anthropicDelta(0, f.ph, "thinking_delta"),
       "event: content_block_delta\ndata: {\"delta\":{\"thinking\":\"" + kSecret +
           "\",\"type\":\"thinking_delta\"},\"index\":0,\"type\":\"content_block_delta\"}\n\n"},
      {"tool input JSON delta unchanged",
       "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":1,\"delta\":{\"type\":"
       "\"input_json_delta\",\"partial_json\":\"" +
           f.ph + "\"}}\n\n",
       ""},
      {"OpenAI tool call delta unchanged",
       "data: {\"choices\":[{\"index\":0,\"delta\":{\"tool_calls\":[{\"function\":{\"arguments\":\"" + f.ph +
           "\"}}]}}]}\n\n",
       ""},
      {"Gemini function call part unchanged",
       "data: {\"candidates\":[{\"content\":{\"parts\":[{\"functionCall\":{\"args\":{}},\"text\":\"" + f.ph +
           "\"}]}}]}\n\n",
       ""},
      {"plain-text data restored", "event: note\ndata: say " + f.ph + "\ndata: twice\n\n",
       "event: note\ndata: say " + kSecret + "\ndata: twice\n\n"},
      {"unknown placeholder unchanged", openAIChunk(placeholderForToken(std::string(32, 'e'))), ""},
      {"unfinished event at the end passes", "data: {\"choices\"", ""},
  };
  expectRewrites(f.m, cases);
}

// Text that merely holds "<" (code, markup) passes as it came, and while
// the mapping knows no placeholder nothing is held back: a delta ending with
// "<" is not split off, since no placeholder it could begin could be restored.
TEST(SSERestore, NothingIsHeldWhileTheMappingKnowsNone) {
  Mapping empty{kKey};
  const RewriteCase cases[] = {
      {"a delta ending with <, then one with <", openAIChunk("if (a <") + openAIChunk("<b> x") + "data: [DONE]\n\n",
       ""},
      {"an Anthropic delta ending with <<", anthropicDelta(0, "x <<") + anthropicStop(0), ""},
  };
  expectRewrites(empty, cases);
  SseFixture f;
  const RewriteCase withKnown[] = {
      {"code and markup", openAIChunk("if (a < b) return <div>;") + anthropicDelta(1, "x<y") + anthropicStop(1), ""},
  };
  expectRewrites(f.m, withKnown);
}

// Runs of events that cannot hold a placeholder pass without being read one
// by one, yet every event is still cut where reading them from the front
// cuts them: a blank line more before an event that is rewritten belongs to
// that event and goes with it, whatever came before and however the stream
// is cut into pieces.
TEST(SSERestore, EventsAreCutAsReadFromTheFrontAfterRunsThatPass) {
  SseFixture f;
  std::string plain;
  for (int i = 0; i < 300; ++i) {
    plain += anthropicDelta(0, "line " + std::to_string(i) + (i % 3 ? " if (a < b) <div>" : " caf\\u00e9"));
    if (i % 50 == 7) plain += "event: ping\r\ndata: {\"type\":\"ping\"}\r\n\r\n";
    if (i % 50 == 9) plain += ": keep-alive\n\n";
  }
  const std::string delta = anthropicDelta(0, "x " + f.ph);
  const std::string restored = anthropicDelta(0, "x " + kSecret);
  const std::string escaped = openAIChunk("y \\u003c");
  const RewriteCase cases[] = {
      {"plain events, then a rewritten one", plain + delta + plain, plain + restored + plain},
      {"a blank line more before it", plain + "\n" + delta + plain, plain + restored + plain},
      {"two: an empty event, then the event", plain + "\n\n" + delta, plain + "\n\n" + restored},
      {"three", plain + "\n\n\n" + delta, plain + "\n\n" + restored},
      {"after a CRLF event", plain + "data: [x]\r\n\r\n\n" + delta, plain + "data: [x]\r\n\r\n" + restored},
      {"an escaped < is read, and passes", plain + escaped + plain, ""},
      {"with no placeholder at all", plain + "\n\n\n" + plain, ""},
  };
  expectRewrites(f.m, cases);
  for (const auto& c : cases) {
    for (const std::size_t step : {1u, 7u, 4096u, 65536u}) {
      std::vector<std::string_view> pieces;
      for (std::size_t at = 0; at < c.in.size(); at += step) pieces.push_back(std::string_view(c.in).substr(at, step));
      ASSERT_EQ(run(f.m, pieces), c.out.empty() ? c.in : c.out) << c.what << ", pieces of " << step;
    }
  }
}

TEST(SSERestore, ResponsesPlaceholderSplitAtEveryOffsetIsRestoredExactlyOnce) {
  SseFixture f;
  for (std::size_t k = 0; k <= f.ph.size(); ++k) {
    const std::string stream = responsesDelta("before " + f.ph.substr(0, k)) +
                               responsesDelta(f.ph.substr(k) + " after") +
                               responsesTextDone("before " + f.ph + " after");
    const std::string out = runWhole(f.m, stream);
    ASSERT_EQ(shownText(out), "before " + kSecret + " after") << "split " << k << "\n" << out;
    ASSERT_EQ(count(out, kSecret), 2u) << "once in the deltas, once in the done text; split " << k;
    ASSERT_EQ(count(out, kPlaceholderPrefix), 0u) << "split " << k;
  }
}

TEST(SSERestore, ResponsesStreamsAreRestored) {
  SseFixture f;
  const std::string half1 = f.ph.substr(0, 25), half2 = f.ph.substr(25);
  const std::string start = f.ph.substr(0, 30);
  const RewriteCase cases[] = {
      {"placeholder split over two deltas",
       responsesDelta("key " + half1) + responsesDelta(half2 + " end") + responsesTextDone("key " + f.ph + " end"),
       responsesDelta("key ") + responsesDelta(kSecret + " end") + responsesTextDone("key " + kSecret + " end")},
      {"whole placeholder in one delta", responsesDelta("a " + f.ph), responsesDelta("a " + kSecret)},
      {"held tail flushed before the part's text-done event",
       responsesDelta("a" + start, 1) + responsesTextDone("a" + start, 1),
       responsesDelta("a", 1) + responsesDelta(start, 1) + responsesTextDone("a" + start, 1)},
      {"held tail flushed before the content-part-done event",
       responsesDelta("a<<", 0, 2) +
           responsesEvent("response.content_part.done", "\"content_index\":2,\"output_index\":0"),
       responsesDelta("a", 0, 2) + responsesDelta("<<", 0, 2) +
           responsesEvent("response.content_part.done", "\"content_index\":2,\"output_index\":0")},
      {"another part's done event leaves the tail held",
       responsesDelta("a<<", 1) + responsesTextDone("x", 0) + responsesDelta(" b", 1) +
           responsesEvent("response.completed", "\"response\":{}"),
       responsesDelta("a", 1) + responsesTextDone("x", 0) + responsesDelta("<< b", 1) +
           responsesEvent("response.completed", "\"response\":{}")},
      {"held tail flushed before the response ends",
       responsesDelta("a<<") + responsesEvent("response.completed", "\"response\":{}"),
       responsesDelta("a") + responsesDelta("<<") + responsesEvent("response.completed", "\"response\":{}")},
      {"text of a content-part-done event",
       responsesEvent("response.content_part.done", "\"content_index\":0,\"output_index\":0,\"part\":{\"text\":\"" +
                                                        f.ph + "\",\"type\":\"output_text\"}"),
       responsesEvent("response.content_part.done", "\"content_index\":0,\"output_index\":0,\"part\":{\"text\":\"" +
                                                        kSecret + "\",\"type\":\"output_text\"}")},
      {"completed response restored, tool-call arguments kept",
       responsesEvent("response.completed",
                      "\"response\":{\"output\":[{\"content\":[{\"text\":\"" + f.ph +
                          "\",\"type\":\"output_text\"}],\"type\":\"message\"},{\"arguments\":\"" + f.ph +
                          "\",\"type\":\"function_call\"}]}"),
       responsesEvent("response.completed",
                      "\"response\":{\"output\":[{\"content\":[{\"text\":\"" + kSecret +
                          "\",\"type\":\"output_text\"}],\"type\":\"message\"},{\"arguments\":\"" + f.ph +
                          "\",\"type\":\"function_call\"}]}")},
      {"tool-call argument delta unchanged",
       "event: response.function_call_arguments.delta\ndata: {\"type\":\"response.function_call_arguments.delta\","
       "\"output_index\":1,\"delta\":\"{\\\"key\\\":\\\"" +
           f.ph + "\"}\n\n",
       ""},
      {"tool-call arguments done unchanged",
       "event: response.function_call_arguments.done\ndata: {\"type\":\"response.function_call_arguments.done\","
       "\"output_index\":1,\"arguments\":\"{\\\"key\\\":\\\"" +
           f.ph + "\\\"}\"}\n\n",
       ""},
      {"unknown placeholder in a done event unchanged",
       responsesTextDone(placeholderForToken(std::string(32, 'e'))) +
           "event: response.created\ndata: {\"type\":"
           "\"response.created\",\"response\":{\"output\":[]}}\n\n",
       ""},
  };
  expectRewrites(f.m, cases);
}

TEST(SSERestore, ResponsesSlotKeysOfHugeIndicesStayApart) {
  SseFixture f;
  // Indices far beyond any real stream must neither overflow nor mix parts.
  const std::string delta =
      "data: {\"type\":\"response.output_text.delta\",\"output_index\":9223372036854775807,"
      "\"content_index\":-9223372036854775808,\"delta\":\"" +
      f.ph + "\"}\n\n";
  const std::string out = runWhole(f.m, delta);
  EXPECT_EQ(count(out, kSecret), 1u) << out;
}

TEST(SSERestore, LongStretchWithoutBoundaryPassesUnrestored) {
  SseFixture f;
  SSERestorer r(f.m);
  const std::string chunk = "data: " + f.ph + std::string(64 * 1024, 'x');
  std::string out;
  std::size_t sent = 0;
  while (sent < 5u * 1024 * 1024) {
    out += r.Write(chunk);
    sent += chunk.size();
  }
  EXPECT_GT(out.size(), kMaxSSEBuffer);
  out += r.Final();
  EXPECT_EQ(out.size(), sent);
  EXPECT_EQ(count(out, kSecret), 0u);
}

TEST(SSERestore, BoundariesAndIntegers) {
  EXPECT_EQ(nextEventBoundary("abc"), -1);
  EXPECT_EQ(nextEventBoundary("a\n\nb"), 3);
  EXPECT_EQ(nextEventBoundary("a\r\n\r\nb\n\n"), 5);
  EXPECT_EQ(nextEventBoundary("a\n\nb\r\n\r\n"), 3);
  EXPECT_EQ(nextEventBoundary("a\r\n\n"), 4);
  EXPECT_EQ(renderEvent("", "{}"), "data: {}\n\n");
  EXPECT_EQ(renderEvent("e", "1"), "event: e\ndata: 1\n\n");
  struct Case {
    std::string_view text;
    std::int64_t want;
  } cases[] = {
      {"7", 7}, {"-3", -3}, {"1.0", 0}, {"1e2", 0}, {"99999999999999999999", 0}, {"-9223372036854775808", INT64_MIN}};
  for (const auto& c : cases) {
    JSONValue v;
    v.kind = JSONValue::Kind::Number;
    v.text = std::string(c.text);
    EXPECT_EQ(jsonInt(&v), c.want) << c.text;
  }
  JSONValue s;
  s.kind = JSONValue::Kind::String;
  s.text = "7";
  EXPECT_EQ(jsonInt(&s), 0);
  EXPECT_EQ(jsonInt(nullptr), 0);
}

}  // namespace
}  // namespace tollvane::sanitizer
