/*
 * Server-sent events written out as plain strings are pushed through ClaudeStreamGuard, and the
 * bytes it lets out are compared with what a client should get. The guard passes ordinary text
 * deltas at once, holds those that begin to look repetitive, and either releases them later or
 * drops them along with the rest of the block's text. The early tests go through the helpers that
 * build and feed events; others check the text functions and the request conditions alone. A
 * second, slower filter then runs beside the guard on pseudo-random streams, and the last test
 * reads a guarded reply body in small pieces.
 */
#include "sdk/sanitizer/stream_guard.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/sanitizer/json_value.h"
#include "sdk/sanitizer/protocol.h"
#include "tests/sdk/sanitizer_fixture.h"

namespace tollvane::sanitizer {
namespace {

// The empty line at the end of each of these strings is what closes a server-sent event, so it has
// to stay for the guard to see whole events.
const std::string kStart =
    "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":"
    "\"text\",\"text\":\"\"}}\n\n";
const std::string kStop = "event: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":0}\n\n";
const std::string kPing = "event: ping\ndata: {\"type\":\"ping\"}\n\n";
const std::string kMessageDelta = "event: message_delta\ndata: {\"type\":\"message_delta\"}\n\n";

// The text goes through quoteJSON because a raw line break or quote in it would break the single
// data line and the JSON it carries.
std::string delta(std::string_view text) {
  return "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":"
         "\"text_delta\",\"text\":" +
         quoteJSON(text) + "}}\n\n";
}

std::vector<std::string> deltas(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const auto& t : texts) out.push_back(delta(t));
  return out;
}

// Feeds one event at a time; returns what went out after each, then what
// Final gave.
std::vector<std::string> feed(const std::vector<std::string>& events) {
  ClaudeStreamGuard g;
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(g.Write(e));
  // The result has one more entry than the input: out[i] belongs to events[i], and out.back() is
  // what the end of the stream released.
  out.push_back(g.Final());
  return out;
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += x;
  return s;
}

TEST(StreamGuard, OrdinaryBlockPassesEventByEventWithoutDelay) {
  std::vector<std::string> events{kStart};
  for (auto& d : deltas({"Here is ", "the plan:\n", "1. read\n", "2. write\n"})) events.push_back(d);
  events.push_back(kStop);
  const auto out = feed(events);
  // Comparing entry by entry, not joined, shows that each event leaves in the very Write that
  // brought it.
  for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(out[i], events[i]) << i;
  EXPECT_EQ(out.back(), "");
}

// What already went out cannot be taken back, so a polluted block keeps its first harmless deltas.
// With five "ok " the first passes, the second to fourth are held, and the fifth makes a run of
// five, which drops the held ones and itself. With "ok ok ok done" the run ends at three and the
// held deltas come out.
TEST(StreamGuard, BlocksAsTheClientSeesThem) {
  struct Case {
    const char* what;
    std::vector<std::string> texts;
    std::vector<std::string> shown;  // the deltas that reach the client
  } cases[] = {
      {"a word repeated five times in a row", {"Hello ", "ok ", "ok ", "ok ", "ok ", "ok "}, {"Hello ", "ok "}},
      {"three in a row, then another word", {"ok ", "ok ", "ok ", "done "}, {"ok ", "ok ", "ok ", "done "}},
      {"repetition in a fenced block",
       {"```\n", "ok ok ok ok ok ok\n", "```\n", "fine"},
       {"```\n", "ok ok ok ok ok ok\n", "```\n", "fine"}},
      {"repetition in an indented block", {"    ok ok ok ok ok ok\n", "fine"}, {"    ok ok ok ok ok ok\n", "fine"}},
      {"repetition in an inline span", {"`ok ok ok ok ok ok` ", "fine"}, {"`ok ok ok ok ok ok` ", "fine"}},
      {"one word on most lines",
       {"Intro line here\n", "done\n", "done\n", "done\n", "more"},
       {"Intro line here\n", "done\n"}},
      {"one word on two lines only",
       {"Intro line here\n", "done\n", "done\n", "and a real sentence\n"},
       {"Intro line here\n", "done\n", "done\n", "and a real sentence\n"}},
      {"leaked tool markup",
       {"text <invoke name=\"Bash\">", " <parameter name=\"command\">ls"},
       {"text <invoke name=\"Bash\">"}},
      {"parameter markup alone", {"a <parameter name=\"x\">", " b"}, {"a <parameter name=\"x\">", " b"}},
      {"the parse failure sentence",
       {"Sorry. ", "The model's tool call could not be parsed (retry also failed).", " ok"},
       {"Sorry. "}},
  };
  // Start and stop are expected even around a polluted block, because only its text is withheld
  // and the client still has to see the block close.
  for (const auto& c : cases) {
    std::vector<std::string> events{kStart};
    for (auto& d : deltas(c.texts)) events.push_back(d);
    events.push_back(kStop);
    std::string want = kStart;
    for (auto& d : deltas(c.shown)) want += d;
    want += kStop;
    // The joined output is compared since a release may come late: after two "done" lines the real
    // sentence is still held, and goes out only with the stop event.
    EXPECT_EQ(joined(feed(events)), want) << c.what;
  }
}

TEST(StreamGuard, PingsAreHeldWithAHoldOthersReleaseIt) {
  // "ok ok" makes the guard hold; a ping is held with it; a message delta
  // (any other event) releases both after a final check.
  const auto out = feed({kStart, delta("ok "), delta("ok "), kPing, kMessageDelta});
  EXPECT_EQ(out[1], delta("ok "));
  EXPECT_EQ(out[2], "");
  EXPECT_EQ(out[3], "");
  // Held events leave in the order they came, ahead of the event that released them.
  EXPECT_EQ(out[4], delta("ok ") + kPing + kMessageDelta);
}

TEST(StreamGuard, HeldEventsAtTheEndAreReleasedOrDropped) {
  // No stop event comes here, so the second "ok " is still held when Final runs. A run of two is
  // short of pollution, hence the release.
  auto out = feed({kStart, delta("ok "), delta("ok ")});
  EXPECT_EQ(out.back(), delta("ok ")) << "released by the final check";
  // Held text that the final check finds polluted: the last "go" has no line
  // end yet, so only the check of the whole text sees three lines of it.
  out = feed({kStart, delta("x\n"), delta("go\ngo\n"), delta("go")});
  EXPECT_EQ(joined(out), kStart + delta("x\n"));
}

// Write has to accept bytes cut at any point and keep an unfinished event until its rest arrives.
// Cuts at 0 and at the full size also cover an empty Write.
TEST(StreamGuard, SplitAnywhereGivesTheSameOutput) {
  std::string body = kStart;
  for (auto& d : deltas({"Hello ", "ok ", "ok ", "ok ", "ok ", "ok "})) body += d;
  body += kStop;
  const std::string whole = joined(feed({body}));
  for (std::size_t cut = 0; cut <= body.size(); ++cut) {
    ClaudeStreamGuard g;
    std::string out = g.Write(std::string_view(body).substr(0, cut));
    out += g.Write(std::string_view(body).substr(cut));
    out += g.Final();
    ASSERT_EQ(out, whole) << cut;
  }
}

TEST(StreamGuard, TextTests) {
  // Tokens are lower-cased but keep their punctuation, so both "Done." lines count under "done.".
  // The 17-letter word, the line without letters and the line of two words yield nothing.
  auto tokens = StandaloneLineTokens("Done.\n  Done.  \nabcdefghijklmnopq\n12345\ntwo words\nÉté\n");
  EXPECT_EQ(tokens, (std::map<std::string, int>{{"done.", 2}, {"été", 1}}));
  // Here case and surrounding punctuation are ignored, so "Yes yes, YES!" is a run of three, while
  // words made of digits form no run at all.
  EXPECT_EQ(LongestTokenRun("Yes yes, YES! no"), 3);
  EXPECT_EQ(LongestTokenRun("12 12 12"), 0);
  EXPECT_EQ(LongestTokenRun("a (a) [a]. b a"), 3);
  EXPECT_EQ(LongestTokenRun("\u00a0ok\u3000ok\u2003ok"), 3) << "Unicode white space splits words";
  EXPECT_EQ(trailingTokenRun("one ok ok OK."), 3);
  // The run must reach the end of the text: "42" comes last, so the two "ok" before it do not
  // count.
  EXPECT_EQ(trailingTokenRun("ok ok 42"), 0);
  // Both tags are needed, with invoke ahead of parameter; the same pair in the other order is not
  // a leak.
  EXPECT_FALSE(LeakedToolMarkup("<parameter name=\"a\"> then <invoke name=\"b\">"));
  EXPECT_TRUE(LeakedToolMarkup("<invoke name=\"b\"><parameter name=\"a\">"));
  EXPECT_FALSE(LeakedToolMarkup("invoke name=b parameter name="));
  // Three "go" lines out of four that are not blank dominate; below, three out of seven do not.
  EXPECT_TRUE(repeatedStandaloneLineDominatesTail("intro text\ngo\n\ngo\ngo\n", 3));
  EXPECT_FALSE(repeatedStandaloneLineDominatesTail("go\na b\nc d\ngo\ne f\ngo\ng h\n", 3));
  // Fences of both kinds, indented lines and inline spans vanish with their content. The spaces on
  // either side of the span stay, which gives the double space in "b  d".
  EXPECT_EQ(stripClaudeGuardMarkdownCode("a\n```py\nx\n```\nb `c` d\n\tz\n    y\n~~~\nq\n~~~\ne"), "a\nb  d\ne");
  EXPECT_TRUE(claudeTextHasStrongPollution("a a a a a"));
  EXPECT_FALSE(claudeTextHasStrongPollution("a a a a"));
}

TEST(StreamGuard, AppliesOnlyToArmedClaudeMessageStreams) {
  EXPECT_TRUE(claudeGuardApplies(true, "/v1/messages", 200, "text/event-stream; charset=utf-8"));
  EXPECT_TRUE(claudeGuardApplies(true, "/v1/messages?beta=true", 299, "text/event-stream"));
  EXPECT_FALSE(claudeGuardApplies(false, "/v1/messages", 200, "text/event-stream"));
  EXPECT_FALSE(claudeGuardApplies(true, "/v1/chat/completions", 200, "text/event-stream"));
  EXPECT_FALSE(claudeGuardApplies(true, "/v1/messages", 400, "text/event-stream"));
  EXPECT_FALSE(claudeGuardApplies(true, "/v1/messages", 200, "application/json"));
  // The path is read as the protocol choice reads it: decoded, dot segments
  // resolved. Every spelling the relay takes for a messages request is one.
  for (const std::string_view path : {"/v1/%6Dessages", "/v1/%6d%65ssages", "/v1%2Fmessages", "/%76%31/messages/x",
                                      "/v1/x/%2E%2E/messages", "//v1/./messages"}) {
    // For example %6D decodes to m and %2F to a slash, while %2E%2E becomes a parent segment that
    // cancels the x before it.
    EXPECT_TRUE(claudeGuardApplies(true, path, 200, "text/event-stream")) << path;
    // Ties the guard to the protocol choice, so that a change to only one of the two path readings
    // shows up here.
    EXPECT_TRUE(pickProtocol(*protocolPath(path)) == Protocols()[0]) << path << ": the same path picks Anthropic";
  }
  // %6E decodes to n and so names another path, and %zz is not a valid escape.
  for (const std::string_view path : {"/v1/%6Eessages", "/v1/messages%zz", "/v2/messages"})
    EXPECT_FALSE(claudeGuardApplies(true, path, 200, "text/event-stream")) << path;
}

// The filter as written out plainly: every delta tests the whole block text
// again. The guard reads the text line by line instead; both must let the
// same events through.
class PlainGuard {
 public:
  // Block boundaries are handled first, then events that carry no guarded text, and last the text
  // deltas. The caller passes the type and text already taken apart, so no parsing is involved.
  // Once polluted_ is set, held_ is empty and stays so until the next boundary.
  std::string consume(const std::string& event, const std::string& type, const std::string& text, bool textDelta) {
    std::string out;
    if (type == "content_block_stop") {
      // The flush must come before block_ is cleared, because its final check reads the block's
      // text.
      if (!polluted_) out += flushHeld();
      held_.clear();
      block_.clear();
      guard_ = false;
      polluted_ = false;
    } else if (type == "content_block_start") {
      out += flushHeld();
      block_.clear();
      guard_ = true;
      polluted_ = false;
    }
    if (!textDelta || !guard_) {
      // A ping may not overtake held text, so it joins the queue; with nothing held it passes
      // straight through.
      if (!held_.empty() && (type.empty() || type == "ping")) {
        held_.push_back(event);
        return out;
      }
      if (!polluted_) out += flushHeld();
      return out + event;
    }
    if (polluted_) return out;
    block_ += text;
    const std::string t = stripClaudeGuardMarkdownCode(block_);
    const std::size_t nl = t.rfind('\n');
    // Only finished lines count as standalone, since a last line "go" may still grow into "good".
    // For "x\ngo" this leaves "x\n".
    const std::string complete = nl == std::string::npos ? "" : t.substr(0, nl + 1);
    if (repeatedStandaloneLineDominatesTail(complete, 3) || LongestTokenRun(t) > 4 || LeakedToolMarkup(t) ||
        t.find("The model's tool call could not be parsed (retry also failed).") != std::string::npos) {
      held_.clear();
      polluted_ = true;
      return out;
    }
    // Holding starts below the pollution limits, at a run of two or a word alone on two lines, so
    // that the doubtful text is still here if the limits are reached later.
    bool suspicious = trailingTokenRun(t) > 1;
    for (const auto& [tok, n] : StandaloneLineTokens(complete)) suspicious = suspicious || n > 1;
    if (suspicious) {
      held_.push_back(event);
      return out;
    }
    if (!held_.empty()) {
      out += flushHeld();
      // The flush can itself find the block polluted, and then the current event must be dropped
      // too.
      if (polluted_) return out;
    }
    return out + event;
  }
  std::string final() { return !held_.empty() && !polluted_ ? flushHeld() : ""; }

 private:
  // Tests the whole block, unfinished last line included, before letting anything go. The result
  // is either all held events in order or none of them.
  std::string flushHeld() {
    if (!held_.empty() && !polluted_ && claudeTextHasStrongPollution(stripClaudeGuardMarkdownCode(block_))) {
      polluted_ = true;
      held_.clear();
      return "";
    }
    std::string out;
    for (auto& e : held_) out += e;
    held_.clear();
    return out;
  }
  std::vector<std::string> held_;
  std::string block_;
  // Starts true, so text that arrives before any start event is guarded as well; after a stop
  // event it is false until the next start.
  bool guard_ = true;
  bool polluted_ = false;
};

TEST(StreamGuard, SameAsTheWholeTextTestedAgainEachDelta) {
  // Mostly one repeated word, so that holds, releases and pollution all
  // happen, with code, markup and white space of every kind mixed in.
  const std::vector<std::string> pieces = {
      "ok ",
      "ok\n",
      "ok",
      "OK. ",
      "ok ",
      "ok\n",
      "done\n",
      "Done ",
      "x y ",
      "x\n",
      "```\n",
      "~~~\n",
      "```",
      "    ok ok\n",
      "\tok\n",
      "`ok ok` ",
      "`",
      "é ",
      "\u00a0ok ",
      "\n",
      "\n\n",
      "  ok  \n",
      "a 1 ",
      "<invoke name=\"f\">",
      "<parameter name=\"x\">",
      "The model's tool call could not be parsed (retry also failed).",
  };
  // A fixed seed gives the same streams on every run, so a failing stream number can be
  // reproduced. The unsigned arithmetic wraps by definition, and the shift drops the low bits,
  // which vary least in such a generator.
  std::uint32_t seed = 12345;
  const auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int stream = 0; stream < 3000; ++stream) {
    ClaudeStreamGuard guard;
    PlainGuard plain;
    std::string got, want;
    const int events = 5 + static_cast<int>(next() % 40);
    for (int e = 0; e < events; ++e) {
      // Of 20 kinds, four are the fixed events and the other 16 become text deltas of one to four
      // pieces.
      const auto kind = next() % 20;
      std::string event, type, text;
      bool textDelta = false;
      if (kind == 0) {
        event = kStart, type = "content_block_start";
      } else if (kind == 1) {
        event = kStop, type = "content_block_stop";
      } else if (kind == 2) {
        event = kPing, type = "ping";
      } else if (kind == 3) {
        event = kMessageDelta, type = "message_delta";
      } else {
        const auto n = 1 + next() % 4;
        for (std::uint32_t k = 0; k < n; ++k) text += pieces[next() % pieces.size()];
        event = delta(text), type = "content_block_delta", textDelta = true;
      }
      got += guard.Write(event);
      want += plain.consume(event, type, text, textDelta);
    }
    got += guard.Final();
    want += plain.final();
    ASSERT_EQ(got, want) << "stream " << stream;
  }
}

// A reply body handed over in small reads, failing at the end if asked.
class FakeBody : public base::http::ResponseStream {
 public:
  FakeBody(std::string body, bool fail) : body_(std::move(body)), fail_(fail) {}
  int status() const override { return 200; }
  const base::http::Headers& headers() const override { return headers_; }
  const std::string& url() const override { return url_; }
  // Hands out at most 7 bytes a time, so events arrive cut in pieces. The end or the error comes
  // only after the whole body has been delivered.
  base::Result<std::size_t> read(char* buf, std::size_t n) override {
    if (off_ == body_.size()) {
      if (fail_) return base::Error::New("connection reset");
      return std::size_t{0};
    }
    const std::size_t k = std::min<std::size_t>({n, 7, body_.size() - off_});
    std::memcpy(buf, body_.data() + off_, k);
    off_ += k;
    return k;
  }
  void close() override { closed = true; }
  bool closed = false;

 private:
  std::string body_;
  bool fail_;
  std::size_t off_ = 0;
  base::http::Headers headers_;
  std::string url_ = "http://127.0.0.1/v1/messages";
};

TEST(StreamGuard, AsAStreamToReadFrom) {
  std::string body = kStart;
  for (auto& d : deltas({"Hello ", "ok ", "ok ", "ok ", "ok ", "ok "})) body += d;
  body += kStop;
  for (bool fail : {false, true}) {
    auto src = std::make_unique<FakeBody>(body, fail);
    // Ownership moves into the guarded stream; this pointer is only for looking at closed while
    // that stream is alive.
    auto* raw = src.get();
    auto guarded = claudeGuardStream(std::move(src));
    EXPECT_EQ(guarded->status(), 200);
    std::string out;
    // Five bytes is less than any event here, so the guarded stream has to keep what did not fit
    // for the next read.
    char buf[5];
    while (true) {
      auto n = guarded->read(buf, sizeof buf);
      if (!n) {
        EXPECT_TRUE(fail);
        EXPECT_EQ(n.error().message(), "connection reset");
        break;
      }
      if (*n == 0) break;
      out.append(buf, *n);
    }
    // Holds for both endings: a failure at the end must not cost the reader the bytes filtered
    // before it.
    EXPECT_EQ(out, kStart + delta("Hello ") + delta("ok ") + kStop);
    guarded->close();
    EXPECT_TRUE(raw->closed);
  }
}

}  // namespace
}  // namespace tollvane::sanitizer
