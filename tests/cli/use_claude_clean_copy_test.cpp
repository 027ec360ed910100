#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "base/fs.h"
#include "claude_session_fixture.h"
#include "cli/cmd/use/claude_clean_copy.h"
#include "cli/cmd/use/claude_transcript.h"
#include "tests/support/file_snapshot.h"
#include "tests/support/temp_dir.h"

namespace tollvane::cmd {
namespace {

namespace fs = std::filesystem;

const std::string kNew = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// A transcript line of the shape Claude Code writes, keys in its own order.
std::string msg(const std::string& uuid, const std::string& parent, const std::string& session = kFixtureSession) {
  return R"({"uuid":")" + uuid + R"(","parentUuid":")" + parent + R"(","sessionId":")" + session +
         R"(","type":"user","message":{"role":"user","content":"hi"}})";
}

std::string goal(const std::string& uuid, const std::string& condition, bool met, bool sentinel,
                 const std::string& session = kFixtureSession) {
  return R"({"type":"attachment","uuid":")" + uuid + R"(","parentUuid":"p","sessionId":")" + session +
         R"(","attachment":{"type":"goal_status","condition":")" + condition + R"(","met":)" +
         (met ? "true" : "false") + R"(,"sentinel":)" + (sentinel ? "true" : "false") + R"(,"extra":1}})";
}

class CleanCopyTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir_;
  fs::path source() const { return dir_.path() / (kFixtureSession + ".jsonl"); }
  fs::path target() const { return dir_.path() / (kNew + ".jsonl"); }
  void write(const fs::path& p, const std::vector<std::string>& lines, const std::string& eol = "\n") {
    std::ofstream f(p, std::ios::binary);
    for (const auto& l : lines) f << l << eol;
  }
  // The names in the folder, for "nothing left behind".
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_.path())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> copyLines() const {
    std::vector<std::string> out;
    std::istringstream in(testsupport::readText(target()));
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
};

TEST_F(CleanCopyTest, CopiesThePrefixAtEveryBoundary) {
  const std::string spaced =
      R"({ "type" : "user", "sessionId" : ")" + kFixtureSession + R"(", "uuid": "u3", "a": [2, 1] })";
  const std::string noSession = R"({"z":1,  "a":"kept byte for byte"})";
  write(source(), {msg("u1", ""), "", spaced, noSession, "   ", msg("u6", "u3"), msg("u7", "u6")}, "\r\n");
  const std::string sorted3 = R"({"a":[2,1],"sessionId":")" + kNew + R"(","type":"user","uuid":"u3"})";
  const std::string sorted1 = R"({"message":{"role":"user","content":"hi"},"parentUuid":"","sessionId":")" + kNew +
                              R"(","type":"user","uuid":"u1"})";
  struct Case {
    long long n;
    std::string want;
  } cases[] = {
      {2, sorted1 + "\n"},
      {3, sorted1 + "\n\n"},
      {4, sorted1 + "\n\n" + sorted3 + "\n"},
      {5, sorted1 + "\n\n" + sorted3 + "\n" + noSession + "\n"},
      {6, sorted1 + "\n\n" + sorted3 + "\n" + noSession + "\n   \n"},
      {8, sorted1 + "\n\n" + sorted3 + "\n" + noSession + "\n   \n" +
              R"({"message":{"role":"user","content":"hi"},"parentUuid":"u3","sessionId":")" + kNew +
              R"(","type":"user","uuid":"u6"})" + "\n" +
              R"({"message":{"role":"user","content":"hi"},"parentUuid":"u6","sessionId":")" + kNew +
              R"(","type":"user","uuid":"u7"})" + "\n"},
  };
  for (const auto& c : cases) {
    auto got = cloneClaudeSessionPrefix(source(), kFixtureSession, kNew, c.n);
    ASSERT_TRUE(got.ok()) << c.n << ": " << got.error().message();
    EXPECT_EQ(*got, target());
    EXPECT_EQ(testsupport::readText(target()), c.want) << "n=" << c.n;
    struct stat st {};
    ASSERT_EQ(::stat(target().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(names(), (std::vector<std::string>{kFixtureSession + ".jsonl", kNew + ".jsonl"}))
        << "no temporary file left";
    fs::remove(target());
  }
}

TEST_F(CleanCopyTest, RefusesBadBoundariesAndIdsBeforeTouchingFiles) {
  write(source(), {msg("u1", ""), msg("u2", "u1")});
  struct Case {
    std::string from, to;
    long long n;
  } cases[] = {
      {kFixtureSession, kNew, 1},
      {kFixtureSession, kNew, 0},
      {kFixtureSession, "../" + kNew.substr(3), 2},
      {kFixtureSession, "*", 2},
      {"0f8fad5b-d9cb-469f-a165-70867728950", kNew, 2},
      {kFixtureSession, kNew + "x", 2},
  };
  for (const auto& c : cases) {
    auto got = cloneClaudeSessionPrefix(source(), c.from, c.to, c.n);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), "invalid Claude session clone boundary or ID");
  }
  EXPECT_EQ(names(), (std::vector<std::string>{kFixtureSession + ".jsonl"}));
}

TEST_F(CleanCopyTest, FailuresLeaveNoFileAndNeverOverwrite) {
  std::string longLine(TranscriptLines::kMaxLine + 1, 'x');
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    long long n;
    std::string error;
  } cases[] = {
      {"foreign session in the prefix",
       {msg("u1", ""), msg("u2", "u1", kNew)},
       3,
       R"(rewrite Claude transcript line 2: unexpected transcript session ID ")" + kNew + "\""},
      {"bad JSON in the tail", {msg("u1", ""), msg("u2", "u1"), "{not json"}, 2, "parse Claude transcript line 3: "},
      {"not an object", {msg("u1", ""), "[1]"}, 2, "parse Claude transcript line 2: "},
      {"wrong member type", {msg("u1", ""), R"({"uuid":7})"}, 3, "parse Claude transcript line 2: "},
      {"shrunk since detection",
       {msg("u1", ""), msg("u2", "u1")},
       5,
       "Claude transcript changed while cloning clean prefix"},
      {"line over the limit", {msg("u1", ""), longLine}, 2, "transcript line too long"},
  };
  for (const auto& c : cases) {
    write(source(), c.lines);
    auto got = cloneClaudeSessionPrefix(source(), kFixtureSession, kNew, c.n);
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(got.error().message().rfind(c.error, 0), 0u) << c.name << ": " << got.error().message();
    EXPECT_EQ(names(), (std::vector<std::string>{kFixtureSession + ".jsonl"})) << c.name;
  }

  write(source(), {msg("u1", ""), msg("u2", "u1")});
  std::ofstream(target()) << "someone else's session\n";
  auto got = cloneClaudeSessionPrefix(source(), kFixtureSession, kNew, 2);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "clean Claude session already exists: " + target().string());
  EXPECT_EQ(testsupport::readText(target()), "someone else's session\n");
  EXPECT_EQ(names(), (std::vector<std::string>{kFixtureSession + ".jsonl", kNew + ".jsonl"}));
}

TEST_F(CleanCopyTest, PublishNeverReplacesATargetThatAppearedMeanwhile) {
  const fs::path tmp = dir_.path() / ".tmp-copy";
  std::ofstream(tmp) << "copy\n";
  std::ofstream(target()) << "raced\n";
  base::Error e = publishClaudeCleanSession(tmp, target());
  ASSERT_TRUE(e);
  EXPECT_TRUE(base::is(e, base::ErrExist)) << e.message();
  EXPECT_EQ(testsupport::readText(target()), "raced\n");

  fs::remove(target());
  ASSERT_FALSE(publishClaudeCleanSession(tmp, target()));
  EXPECT_EQ(testsupport::readText(target()), "copy\n");
  EXPECT_FALSE(fs::exists(tmp));
}

TEST_F(CleanCopyTest, InvalidUTF8IsCopiedWithoutFailing) {
  write(source(), {R"({"sessionId":")" + kFixtureSession + "\",\"text\":\"bad \xff\xfe byte\"}", msg("u2", "")});
  auto got = cloneClaudeSessionPrefix(source(), kFixtureSession, kNew, 2);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(copyLines(), (std::vector<std::string>{R"({"sessionId":")" + kNew +
                                                   "\",\"text\":\"bad \xEF\xBF\xBD\xEF\xBF\xBD byte\"}"}));
}

// Goal completions found after the boundary are hung onto the copy.
TEST_F(CleanCopyTest, CarriesPendingGoalCompletions) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 22; ++i) lines.push_back(msg("u" + std::to_string(i), ""));
  lines[2] = goal("open-b", "tests pass", false, true);                      // line 3
  lines[3] = goal("open-a", "build green", false, true);                     // line 4
  lines[4] = goal("open-c", "done early", false, true);                      // line 5
  lines[5] = goal("met-c", "done early", true, false);                       // line 6: before n, nothing to carry
  lines[6] = goal("open-d", "never met", false, true);                       // line 7: met nowhere
  lines[8] = R"({"sessionId":")" + kFixtureSession + R"(","type":"user"})";  // line 9: no uuid
  lines[14] = goal("met-b", "tests pass", true, false);                      // line 15
  lines[17] = goal("met-a", "build green", true, false);                     // line 18
  lines[19] = goal("met-b2", "tests pass", true, false);                     // line 20: only the first counts
  write(source(), lines);

  auto got = cloneClaudeSessionPrefix(source(), kFixtureSession, kNew, 10);
  ASSERT_TRUE(got.ok()) << got.error().message();
  auto copy = copyLines();
  ASSERT_EQ(copy.size(), 9u + 2u);
  EXPECT_EQ(copy[9], R"({"attachment":{"condition":"build green","met":true,"type":"goal_status"},"parentUuid":"u8",)"
                     R"("sessionId":")" +
                         kNew + R"(","type":"attachment","uuid":"met-a"})");
  EXPECT_EQ(copy[10], R"({"attachment":{"condition":"tests pass","met":true,"type":"goal_status"},)"
                      R"("parentUuid":"met-a","sessionId":")" +
                          kNew + R"(","type":"attachment","uuid":"met-b"})");
}

TEST_F(CleanCopyTest, FindsACompletionInAnEarlierCopyOfTheSession) {
  // The earlier copy holds the same opening and, later, its completion.
  const std::string earlier = "11111111-2222-4333-8444-555555555555";
  write(
      dir_.path() / (earlier + ".jsonl"),
      {goal("met-x", "lint clean", true, false, earlier), goal("open-x", "lint clean", false, true, earlier), "{broken",
       goal("met-other", "other", true, false, earlier), goal("met-y", "lint clean", true, false, earlier)});
  write(dir_.path() / "notes.txt",
        {goal("open-x", "lint clean", false, true), goal("met-z", "lint clean", true, false)});
  write(source(), {msg("u1", ""), goal("open-x", "lint clean", false, true), msg("u3", ""), "{}"});

  EXPECT_EQ(findClaudeGoalCompletionInProvenance(dir_.path(), source(), "lint clean", "open-x"),
            goal("met-y", "lint clean", true, false, earlier));
  EXPECT_EQ(findClaudeGoalCompletionInProvenance(dir_.path(), source(), "lint clean", "other-opening"), std::nullopt);
  EXPECT_EQ(findClaudeGoalCompletionInProvenance(dir_.path(), source(), "", "open-x"), std::nullopt);

  auto got = cloneClaudeSessionPrefix(source(), kFixtureSession, kNew, 4);
  ASSERT_TRUE(got.ok()) << got.error().message();
  auto copy = copyLines();
  ASSERT_EQ(copy.size(), 4u);
  EXPECT_EQ(copy[3], R"({"attachment":{"condition":"lint clean","met":true,"type":"goal_status"},"parentUuid":"u3",)"
                     R"("sessionId":")" +
                         kNew + R"(","type":"attachment","uuid":"met-y"})");
}

TEST(CleanCopyRecords, RewritesCompletionRecords) {
  struct Case {
    std::string line, error;
  } cases[] = {
      {goal("g", "c", false, true), "invalid Claude goal completion record"},
      {goal("g", "", true, false), "invalid Claude goal completion record"},
      {R"({"type":"user"})", "invalid Claude goal completion record"},
      {"nonsense", "invalid Claude goal completion record"},
      {goal("g", "c", true, false, ""), "Claude goal completion missing session ID"},
  };
  for (const auto& c : cases) {
    auto got = rewriteClaudeGoalCompletion(c.line, kNew, "last");
    ASSERT_FALSE(got.ok()) << c.line;
    EXPECT_EQ(got.error().message(), c.error);
  }
  auto got = rewriteClaudeTranscriptSessionID(R"({"b":1,"sessionId":5})", kFixtureSession, kNew);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), R"(unexpected transcript session ID "5")");
}

TEST(TranscriptLinesTest, SplitsLinesAndBoundsTheirLength) {
  std::istringstream in("a\r\n\nbb\r\r\nend\r");
  TranscriptLines lines(in, 4);
  std::vector<std::string> got;
  for (std::string_view l; lines.next(l);) got.emplace_back(l);
  EXPECT_FALSE(lines.error());
  EXPECT_EQ(got, (std::vector<std::string>{"a", "", "bb\r", "end"}));

  std::istringstream longer("ok\ntoolong\nnever");
  TranscriptLines bounded(longer, 4);
  std::string_view l;
  ASSERT_TRUE(bounded.next(l));
  EXPECT_FALSE(bounded.next(l));
  ASSERT_TRUE(bounded.error());
  EXPECT_EQ(bounded.error().message(), "transcript line too long");
}

TEST(ClaudeSessionIDTest, FormAndFreshIDs) {
  EXPECT_TRUE(isClaudeSessionID(kFixtureSession));
  EXPECT_TRUE(isClaudeSessionID("0F8FAD5B-D9CB-469F-A165-70867728950E"));
  for (const char* bad : {"", "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5bxd9cb-469f-a165-70867728950e",
                          "0f8fad5b-d9cb-469f-a165-70867728950g", "../../../etc/passwd-0000-0000-000000",
                          "0f8fad5b-d9cb-469f-a165-7086772895*e"}) {
    EXPECT_FALSE(isClaudeSessionID(bad)) << bad;
  }
  auto fixed = newClaudeSessionID([](std::size_t n) { return base::Result<std::string>(std::string(n, '\xff')); });
  ASSERT_TRUE(fixed.ok());
  EXPECT_EQ(*fixed, "ffffffff-ffff-4fff-bfff-ffffffffffff");
  auto zero = newClaudeSessionID([](std::size_t n) { return base::Result<std::string>(std::string(n, '\0')); });
  EXPECT_EQ(*zero, "00000000-0000-4000-8000-000000000000");
  auto failing = newClaudeSessionID([](std::size_t) { return base::Result<std::string>(base::Error::New("no")); });
  EXPECT_FALSE(failing.ok());
}

}  // namespace
}  // namespace tollvane::cmd
