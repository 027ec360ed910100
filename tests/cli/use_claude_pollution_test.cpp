/*
 * Runs detectClaudeSessionPollution over transcripts and checks what it reports about corrupted
 * assistant replies. Its answer has two layers: the outer Result tells whether the transcript
 * could be read and parsed, the optional inside it whether a burst was found. Some tests use
 * stored fixture files; PollutionTest instead writes a small transcript to a temporary file and
 * runs the detector on it, so every write replaces the case before. The last two tests call the
 * text extraction and the shared-window check directly, with no transcript file.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "claude_session_fixture.h"
#include "cli/cmd/use/claude_pollution.h"
#include "tests/support/temp_dir.h"

namespace tollvane::cmd {
namespace {

namespace fs = std::filesystem;

TEST(ClaudePollutionFixtures, EachTranscriptIsDetectedAsItShouldBe) {
  // The clean row stops after its second value; the remaining fields keep their defaults and are
  // not compared.
  struct Case {
    std::string file;
    bool polluted;
    long long firstLine = 0;
    std::string messageID, timestamp;
    int affected = 0;
    bool selfRecovered = false;
  } cases[] = {
      {"clean.jsonl", false},
      // Two tool-use replies, each with "ok" alone on two lines: a cluster.
      {"weakly_polluted.jsonl", true, 4, "msg_w2", "2026-03-01T10:01:00.003Z", 2, false},
      // One word on three lines of a two-line reply, leaked markup after it,
      // and the weak reply before them joins the burst.
      {"strongly_polluted.jsonl", true, 2, "msg_s1", "2026-03-01T10:00:20.001Z", 3, false},
      {"self_recovered.jsonl", true, 3, "msg_r1", "2026-03-01T10:00:20.002Z", 1, true},
      // The sub-agent's burst on line 3 is not the session's.
      {"sidechains.jsonl", true, 6, "msg_x3", "2026-03-01T10:00:40.005Z", 1, false},
  };
  for (const auto& c : cases) {
    auto got = detectClaudeSessionPollution(claudeSessionFixture(c.file));
    ASSERT_TRUE(got.ok()) << c.file << ": " << got.error().message();
    ASSERT_EQ(got->has_value(), c.polluted) << c.file;
    // A clean transcript has an empty optional, so the dereference below must not be reached for
    // it.
    if (!c.polluted) continue;
    // One star opens the Result, the other the optional.
    const claudeSessionPollution& p = **got;
    EXPECT_EQ(p.FirstLine, c.firstLine) << c.file;
    EXPECT_EQ(p.FirstMessageID, c.messageID) << c.file;
    EXPECT_EQ(p.FirstTimestamp, c.timestamp) << c.file;
    EXPECT_EQ(p.AffectedMessages, c.affected) << c.file;
    EXPECT_EQ(p.SelfRecovered, c.selfRecovered) << c.file;
    EXPECT_EQ(p.SessionCWD, "/work/proj") << c.file;
  }
}

TEST(ClaudePollutionFixtures, AnUnparsableLineFailsTheWholeDetection) {
  auto got = detectClaudeSessionPollution(claudeSessionFixture("unparsable_line.jsonl"));
  ASSERT_FALSE(got.ok());
  // rfind with position 0 matches at the start or not at all, which makes this a prefix test. What
  // follows the colon comes from the parser and is left open.
  EXPECT_EQ(got.error().message().rfind("parse Claude transcript line 4: ", 0), 0u) << got.error().message();
}

// Transcripts written line by line in the test, one behaviour each.
class PollutionTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir_;
  // Built from dir_, so it has to stay declared after it: members are initialised in declaration
  // order.
  fs::path file_ = dir_.path() / "t.jsonl";
  int turnClock_ = 0;

  // Opening the stream truncates the file, and an empty list leaves a file of zero bytes. Binary
  // mode keeps eol exactly as passed, and the stream closes on return, so detect() sees the whole
  // text.
  void write(const std::vector<std::string>& lines, const std::string& eol = "\n") {
    std::ofstream f(file_, std::ios::binary);
    for (const auto& l : lines) f << l << eol;
  }
  base::Result<std::optional<claudeSessionPollution>> detect() { return detectClaudeSessionPollution(file_); }

  // Turns text into a JSON string. The newline must become the two characters \n, or one record
  // would spread over several transcript lines. Only newline and double quote are escaped: a
  // backslash or another control character in s would go through raw. Bytes that are not UTF-8 go
  // through as well, which the test of repaired input relies on.
  static std::string quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
      if (c == '\n') out += "\\n";
      else if (c == '"') out += "\\\"";
      else out += c;
    }
    return out + "\"";
  }
  static std::string user(const std::string& text) {
    return R"({"type":"user","cwd":"/p","message":{"role":"user","content":)" + quote(text) + "}}";
  }
  // Has the type "user" too, but carries just a tool result, and so must not count as the user
  // speaking.
  static std::string toolResult() {
    return R"({"type":"user","message":{"content":[{"type":"tool_result","content":"x"}]}})";
  }
  // With the default time, two replies are 0 s apart and thus inside any time window; tests about
  // time pass their own. An empty id stands for a record that belongs to no known reply.
  static std::string reply(const std::string& id, const std::string& text, const std::string& stop = "tool_use",
                           const std::string& at = "2026-03-01T10:00:00Z") {
    return R"({"type":"assistant","timestamp":")" + at + R"(","message":{"id":")" + id + R"(","stop_reason":")" + stop +
           R"(","content":[{"type":"text","text":)" + quote(text) + "}]}}";
  }
};

// Three inputs without a reply to judge: a file of zero bytes, blank lines, which must be skipped
// instead of failing as JSON, and records from the user side alone.
TEST_F(PollutionTest, EmptyAndAssistantFreeTranscriptsAreClean) {
  for (const auto& lines : std::vector<std::vector<std::string>>{{}, {"", "  "}, {user("hi"), toolResult()}}) {
    write(lines);
    auto got = detect();
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_FALSE(got->has_value());
  }
}

// A weak reply counts when a second one follows in the same user turn, at most 300 s later, and
// both stopped for a tool. Each negative row breaks one of these conditions or puts the repeated
// word inside code. 10:00:00 to 10:05:00 is exactly 300 s and still joins; one second more does
// not.
TEST_F(PollutionTest, ClusterNeedsTheSameTurnAndFiveMinutes) {
  // The same word alone on two lines is a weak sign: one such reply is not reported.
  const std::string twice = "ok\nok\nworking";
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    bool polluted;
  } cases[] = {
      {"within 300 s",
       {user("go"), reply("m1", twice, "tool_use", "2026-03-01T10:00:00Z"),
        reply("m2", twice, "tool_use", "2026-03-01T10:05:00Z")},
       true},
      {"301 s apart",
       {user("go"), reply("m1", twice, "tool_use", "2026-03-01T10:00:00Z"),
        reply("m2", twice, "tool_use", "2026-03-01T10:05:01Z")},
       false},
      {"a user message between", {user("go"), reply("m1", twice), user("and now?"), reply("m2", twice)}, false},
      {"a tool result between does not end the turn",
       {user("go"), reply("m1", twice), toolResult(), reply("m2", twice)},
       true},
      {"unparsable timestamps", {user("go"), reply("m1", twice, "tool_use", "yesterday"), reply("m2", twice)}, false},
      {"not tool stops", {user("go"), reply("m1", twice, "end_turn"), reply("m2", twice, "end_turn")}, false},
      {"one reply alone is only weak", {user("go"), reply("m1", twice)}, false},
      {"inside code it does not count",
       {user("go"), reply("m1", "```\nok\nok\n```\nfine"), reply("m2", "    ok\n    ok\n`ok`\nfine")},
       false},
  };
  for (const auto& c : cases) {
    write(c.lines);
    auto got = detect();
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().message();
    ASSERT_EQ(got->has_value(), c.polluted) << c.name;
    if (c.polluted) {
      EXPECT_EQ((*got)->FirstLine, 2) << c.name;
      EXPECT_EQ((*got)->AffectedMessages, 2) << c.name;
    }
  }
}

TEST_F(PollutionTest, StrongRepliesAndSelfRecovery) {
  // A third lone line makes a single reply strong enough to be reported, provided it stopped for a
  // tool.
  const std::string three = "the\nthe\nthe";
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    bool polluted, selfRecovered = false;
  } cases[] = {
      {"three lone lines in a tool-use reply", {user("go"), reply("m1", three)}, true},
      {"three lone lines without a tool stop", {user("go"), reply("m1", three, "end_turn")}, false},
      {"a run of five", {user("go"), reply("m1", "no no no no no", "tool_use")}, true},
      {"leaked markup whatever the stop",
       {user("go"), reply("m1", "<invoke name=\"x\"> <parameter name=\"y\">", "")},
       true},
      {"parse-failure note needs stop_sequence",
       {user("go"), reply("m1", "The model's tool call could not be parsed (retry also failed).", "end_turn")},
       false},
      {"three normal replies after a new user message",
       {user("go"), reply("m1", three), user("again"), reply("m2", "a b"), reply("m3", "c d"), reply("m4", "e f")},
       true,
       true},
      {"only two after it",
       {user("go"), reply("m1", three), user("again"), reply("m2", "a b"), reply("m3", "c d")},
       true,
       false},
      {"three in the same turn",
       {user("go"), reply("m1", three), reply("m2", "a b"), reply("m3", "c d"), reply("m4", "e f")},
       true,
       false},
  };
  for (const auto& c : cases) {
    write(c.lines);
    auto got = detect();
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().message();
    ASSERT_EQ(got->has_value(), c.polluted) << c.name;
    // Self-recovery is part of the finding, so it can be read just where there is one. It takes
    // three normal replies after a new user message; two, or three within the same turn, leave it
    // false.
    if (c.polluted) {
      EXPECT_EQ((*got)->SelfRecovered, c.selfRecovered) << c.name;
    }
  }
}

// Records with the same message id are judged as one reply. The two m1 records hold 2 + 1 = 3 lone
// lines, and neither reaches three by itself. The records without an id must join neither m1 nor
// each other, and the "\r\n" endings must not disturb parsing.
TEST_F(PollutionTest, RecordsOfOneReplyFormOneGroupAndIdlessRecordsStandAlone) {
  // "the" on two lines in each of two records of one reply: three lines in all.
  write({user("go"), reply("m1", "the\nthe"), reply("m1", "the"), reply("", "x y"), reply("", "z w")}, "\r\n");
  auto got = detect();
  ASSERT_TRUE(got.ok()) << got.error().message();
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ((*got)->FirstLine, 2);
  EXPECT_EQ((*got)->FirstMessageID, "m1");
  EXPECT_EQ((*got)->AffectedMessages, 1);
}

// An error names the line it came from, and one bad line outweighs pollution found earlier. The
// quoted JSON type is the first character of the value: 42 gives '4', {"a":1} gives '{'. The row
// with 100000 nested brackets must end in an ordinary error, where unbounded recursion would
// exhaust the stack.
TEST_F(PollutionTest, BadInputFailsWithTheLineNumberAndNeverCrashes) {
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    std::string error;  // prefix; empty: detection succeeds
  } cases[] = {
      {"invalid JSON after the pollution",
       {user("go"), reply("m1", "the\nthe\nthe"), "{nope"},
       "parse Claude transcript line 3: "},
      {"a number for content",
       {user("go"), R"({"type":"assistant","message":{"content":42}})"},
       "parse Claude transcript line 2 message content: unsupported message content JSON type '4'"},
      {"an object for content",
       {R"({"type":"user","message":{"content":{"a":1}}})"},
       "parse Claude transcript line 1 message content: unsupported message content JSON type '{'"},
      {"content of another record kind is not read", {R"({"type":"system","message":{"content":true}})"}, ""},
      {"a member of the wrong kind", {R"({"type":7})"}, "parse Claude transcript line 1: "},
      {"a line that is not an object", {"[1,2]"}, "parse Claude transcript line 1: "},
      {"invalid UTF-8 is repaired, not refused", {user("caf\xe9"), reply("m1", "the\xff\nthe\nthe")}, ""},
      {"deep nesting", {std::string(100000, '[') + std::string(100000, ']')}, "parse Claude transcript line 1: "},
  };
  for (const auto& c : cases) {
    write(c.lines);
    auto got = detect();
    if (c.error.empty()) {
      EXPECT_TRUE(got.ok()) << c.name << ": " << got.error().message();
      continue;
    }
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(got.error().message().rfind(c.error, 0), 0u) << c.name << ": " << got.error().message();
  }

  // One byte above 16 MiB. The line is all spaces, yet its length is refused before it can pass as
  // blank.
  std::ofstream(file_, std::ios::binary) << user("go") << "\n" << std::string(16 * 1024 * 1024 + 1, ' ') << "\n";
  auto got = detect();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "transcript line too long");
  // A missing file is an error, not a clean session.
  EXPECT_FALSE(detectClaudeSessionPollution(dir_.path() / "missing.jsonl").ok());
}

TEST(ClaudeTextContentTest, StringsAndTextBlocks) {
  // Text blocks are joined with a newline and the result is trimmed as a whole: " a " and "b"
  // become "a \nb", with the inner space kept. Blank blocks and blocks of other types leave no
  // empty line behind.
  struct Case {
    std::string raw, text;
  } cases[] = {
      {"", ""},
      {" null ", ""},
      {R"("  padded  ")", "padded"},
      {R"([{"type":"text","text":" a "},{"type":"tool_use","text":"no"},{"type":"text","text":"  "},)"
       R"({"type":"text","text":"b"}])",
       "a \nb"},
      {"[]", ""},
  };
  for (const auto& c : cases) {
    auto got = claudeTextContent(c.raw);
    ASSERT_TRUE(got.ok()) << c.raw << ": " << got.error().message();
    EXPECT_EQ(*got, c.text) << c.raw;
  }
  // The input must be one complete JSON value. The sixth string would read as valid JSON if pasted
  // into a surrounding object, so the text has to be checked by itself.
  for (const char* bad : {"true", "{}", "[1]", "[{\"type\":1}]", "[nope", "\"a\"},\"z\":{\"q\":1", "\"a\" \"b\""})
    EXPECT_FALSE(claudeTextContent(bad).ok()) << bad;
}

TEST(ClaudePollutionWindowTest, TimesAndTurns) {
  claudeAssistantGroup a, b;
  // This is 09:00:00Z, which puts b exactly 300 s later although its clock reading looks earlier.
  a.timestamp = "2026-03-01T10:00:00+01:00";
  b.timestamp = "2026-03-01T09:05:00Z";
  EXPECT_TRUE(claudeGroupsSharePollutionWindow(a, b)) << "exactly 300 s, offsets honoured";
  EXPECT_FALSE(claudeGroupsSharePollutionWindow(b, a)) << "later first";
  // One nanosecond over the limit; a comparison rounded to seconds would let it in.
  b.timestamp = "2026-03-01T09:05:00.000000001Z";
  EXPECT_FALSE(claudeGroupsSharePollutionWindow(a, b));
  b.timestamp = "2026-03-01T09:01:00.5Z";
  EXPECT_TRUE(claudeGroupsSharePollutionWindow(a, b));
  // The times still fit, 60.5 s apart, so the differing turn alone separates the two.
  b.userTurn = 1;
  EXPECT_FALSE(claudeGroupsSharePollutionWindow(a, b));
}

}  // namespace
}  // namespace tollvane::cmd
