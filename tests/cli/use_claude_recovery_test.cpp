/*
 * Checks how a request to resume a Claude session is steered away from a corrupted transcript. The
 * argument helpers find the one resume option and swap its id; recoverClaudeResumeFromDir joins
 * them with the file work, copying the lines before the burst to a new id and leaving a marker
 * that leads from the old id to the copy. Later resumes follow that marker. RecoveryTest builds a
 * configuration folder and compares its files before and after, since many cases must change
 * nothing. Failures come back as errors from the inner function, while
 * prepareClaudeSessionRecovery returns the arguments as they were.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "base/crypto.h"
#include "base/strings.h"
#include "claude_session_fixture.h"
#include "cli/cmd/use/claude_recovery.h"
#include "cli/internal/i18n/i18n.h"
#include "tests/support/file_snapshot.h"
#include "tests/support/temp_dir.h"

namespace tollvane::cmd {
namespace {

namespace fs = std::filesystem;
using W = std::vector<std::string>;

// Handed in as the id for a copy, which makes file names, arguments and messages predictable. The
// second one is for calls that must not use the id they are given.
const std::string kNew1 = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
const std::string kNew2 = "16fd2706-8baf-433b-82eb-8c7fada847da";
const std::string kCWD = "/work/proj";  // the fixtures' working directory

// The option index points at the resume option, and afterValue at the first argument behind its
// value. In "-p x -r abc --verbose" these are 2 and 4; "--resume=abc" at index 2 takes one
// argument, so its pair is 2 and 3. A second resume, a continue option, a missing value or a value
// that looks like an option gives no result. An empty value counts as a separate argument but not
// after "=".
TEST(ExplicitClaudeResume, FindsOneResumeBeforeTheDoubleDash) {
  struct Case {
    W args;
    std::optional<std::string> id;
    std::size_t option = 0, after = 0;
  } cases[] = {
      {{"--resume", "abc"}, "abc", 0, 2},
      {{"-p", "x", "-r", "abc", "--verbose"}, "abc", 2, 4},
      {{"--model", "m", "--resume=abc"}, "abc", 2, 3},
      {{"--resume", ""}, "", 0, 2},
      {{"--resume", "abc", "--continue"}, std::nullopt},
      {{"-c", "--resume", "abc"}, std::nullopt},
      {{"--resume"}, std::nullopt},
      {{"--resume", "--verbose"}, std::nullopt},
      {{"--resume", "a", "-r", "b"}, std::nullopt},
      {{"--resume=a", "--resume=b"}, std::nullopt},
      {{"--resume="}, std::nullopt},
      {{"--", "--resume", "abc"}, std::nullopt},
      {{"--resume", "abc", "--", "-c"}, "abc", 0, 2},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = explicitClaudeResume(c.args);
    ASSERT_EQ(got.has_value(), c.id.has_value()) << ::testing::PrintToString(c.args);
    // Rows without an id leave the two indexes at 0, which says nothing about them.
    if (!got) continue;
    EXPECT_EQ(got->id, *c.id);
    EXPECT_EQ(got->option, c.option);
    EXPECT_EQ(got->afterValue, c.after);
  }
}

// The spelling of the option is kept, and just the id changes. A --fork-session before "--" is
// dropped, while a --session-id there makes the rewrite give up. Behind "--" both are plain text
// and stay where they are.
TEST(RewriteClaudeResumeArgs, PointsTheResumeAtTheNewID) {
  struct Case {
    W args;
    std::optional<W> want;
  } cases[] = {
      {{"--resume", kFixtureSession}, W{"--resume", kNew1}},
      {{"-r", kFixtureSession, "-p", "hi"}, W{"-r", kNew1, "-p", "hi"}},
      {{"--resume=" + kFixtureSession}, W{"--resume=" + kNew1}},
      {{"--fork-session", "--resume", kFixtureSession, "--", "--fork-session"},
       W{"--resume", kNew1, "--", "--fork-session"}},
      {{"--session-id", "x", "--resume", kFixtureSession}, std::nullopt},
      {{"--resume", kFixtureSession, "--session-id=x"}, std::nullopt},
      {{"--resume", kFixtureSession, "--", "--session-id=x"}, W{"--resume", kNew1, "--", "--session-id=x"}},
      {{"--print"}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rewriteClaudeClonedResumeArgs(c.args, kNew1), c.want) << ::testing::PrintToString(c.args);
  }
  // The replacement is checked too: text that is no session id must not reach the command line.
  EXPECT_EQ(rewriteClaudeClonedResumeArgs({"--resume", kFixtureSession}, "not-an-id"), std::nullopt);
}

TEST(SameClaudeWorkingDirectory, OnDiskThenByText) {
  testsupport::TempDir d;
  fs::create_directories(d.path() / "real");
  // Two different strings for one directory; comparing text alone would call them different.
  fs::create_symlink(d.path() / "real", d.path() / "link");
  EXPECT_TRUE(sameClaudeWorkingDirectory((d.path() / "real").string(), (d.path() / "link").string()));
  EXPECT_FALSE(sameClaudeWorkingDirectory((d.path() / "real").string(), d.path().string()));
  // Neither path exists, so the comparison falls back to normalised text: "dir/../dir" shrinks to
  // "dir" and the trailing slash does not count.
  EXPECT_TRUE(sameClaudeWorkingDirectory("/no/such/dir/../dir", "/no/such/dir/"));
  EXPECT_FALSE(sameClaudeWorkingDirectory("/no/such/a", "/no/such/b"));
  // An unknown directory must not be taken for the root.
  EXPECT_FALSE(sameClaudeWorkingDirectory("", "/"));
}

// A Claude configuration folder in a temporary home, with a file beside the
// projects folder that nothing may touch.
class RecoveryTest : public ::testing::Test {
 protected:
  // The three paths build on one another, so their order matters. Everything lies below root_,
  // including the file outside the configuration folder, and tree() therefore sees stray writes
  // there as well.
  testsupport::TempDir root_;
  fs::path claude_ = root_.path() / "claude";
  fs::path project_ = claude_ / "projects" / "-work-proj";

  void SetUp() override {
    fs::create_directories(project_);
    std::ofstream(root_.path() / "outside.jsonl") << "keep\n";
    std::ofstream(claude_ / "settings.json") << "{}\n";
  }
  // Overwrites, so a test can put a different transcript under the same id halfway through. The id
  // goes into the file name; the content is copied as it stands.
  void place(const std::string& fixtureName, const std::string& id = kFixtureSession) {
    fs::copy_file(claudeSessionFixture(fixtureName), project_ / (id + ".jsonl"), fs::copy_options::overwrite_existing);
  }
  // The file is hidden beside the transcripts, named after the old id, and holds the id to go to.
  // Content is written untouched so that tests can plant malformed markers.
  void marker(const std::string& id, const std::string& content) {
    std::ofstream(project_ / ("." + id + ".tollvane-recovery")) << content;
  }
  base::Result<RecoveryOutcome> recover(const W& args, const std::string& newID = kNew1,
                                        const std::string& cwd = kCWD) {
    return recoverClaudeResumeFromDir(args, claude_, cwd, newID);
  }
  // Every file below the temporary root with its content, to show what changed.
  std::map<std::string, std::string> tree() const {
    // Keys are paths relative to the root. Only regular files are recorded, so a new empty
    // directory would not show up here.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root_.path())) {
      if (e.is_regular_file()) out[fs::relative(e.path(), root_.path()).string()] = testsupport::readText(e.path());
    }
    return out;
  }
  // Expects success, the same arguments, no recovery and the same files. A failed ASSERT leaves
  // this helper alone, and the calling test goes on; why tells the calls apart in the output.
  void expectUnchanged(const W& args, const std::string& why) {
    const auto before = tree();
    auto got = recover(args);
    ASSERT_TRUE(got.ok()) << why << ": " << got.error().message();
    EXPECT_EQ(got->args, args) << why;
    EXPECT_FALSE(got->recovery) << why;
    EXPECT_EQ(tree(), before) << why;
  }
};

TEST_F(RecoveryTest, CleanSessionsAndBadIDsLeaveEverythingAsAsked) {
  place("clean.jsonl");
  expectUnchanged({"--resume", kFixtureSession}, "clean");
  // From here the session is polluted, so an id matched loosely would find it and leave a copy and
  // a marker behind.
  place("strongly_polluted.jsonl");
  // Ids are names, matched literally: no pattern, no path, and the upper-case
  // form names another file.
  const std::string upper = "0F8FAD5B-D9CB-469F-A165-70867728950E";
  const W ids{"../../outside",
              "*",
              "0f8fad5b-*",
              "../projects/-work-proj/" + kFixtureSession,
              "[0-9a-f]*",
              upper,
              kFixtureSession.substr(0, 35) + "?",
              ""};
  for (const std::string& id : ids) {
    expectUnchanged({"--resume", id}, "id " + id);
  }
  expectUnchanged({"--continue", "--resume", kFixtureSession}, "not an explicit resume");
}

TEST_F(RecoveryTest, APollutedSessionIsCopiedMarkedAndRedirected) {
  place("strongly_polluted.jsonl");
  const std::string original = testsupport::readText(project_ / (kFixtureSession + ".jsonl"));
  auto got = recover({"--model", "m", "--resume", kFixtureSession, "--fork-session"});
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->args, (W{"--model", "m", "--resume", kNew1}));
  ASSERT_TRUE(got->recovery);
  // Refers into got, which has to stay alive and unassigned until the discard below.
  const claudeSessionRecovery& r = *got->recovery;
  EXPECT_EQ(r.OriginalSessionID, kFixtureSession);
  EXPECT_EQ(r.NewSessionID, kNew1);
  EXPECT_TRUE(r.CreatedClone);
  EXPECT_FALSE(r.GuardOnly);
  ASSERT_TRUE(r.Pollution);
  EXPECT_EQ(r.Pollution->FirstLine, 2);
  EXPECT_EQ(r.CleanPath, project_ / (kNew1 + ".jsonl"));
  EXPECT_EQ(r.MarkerPath, project_ / ("." + kFixtureSession + ".tollvane-recovery"));
  // The marker holds the new id and a newline, nothing else.
  EXPECT_EQ(testsupport::readText(r.MarkerPath), kNew1 + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(r.MarkerPath.c_str(), &st), 0);
  // Read and write for the owner, no access for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The copy is the one line before the burst, under the new id.
  const std::string copy = testsupport::readText(r.CleanPath);
  EXPECT_EQ(std::count(copy.begin(), copy.end(), '\n'), 1);
  EXPECT_NE(copy.find("\"sessionId\":\"" + kNew1 + "\""), std::string::npos);
  EXPECT_NE(copy.find("Refactor the parser"), std::string::npos);
  EXPECT_EQ(testsupport::readText(project_ / (kFixtureSession + ".jsonl")), original)
      << "the asked-for transcript is never changed";
  // The language is a process-wide setting, so it is fixed before any message text is compared.
  i18n::SetLanguage("en");
  EXPECT_EQ(r.message(), "Detected known Claude output corruption in session " + kFixtureSession +
                             " at 2026-03-01T10:00:20.001Z (3 affected assistant messages). Started clean recovery "
                             "session " +
                             kNew1 + "; the original transcript was preserved.");

  // Resuming the old id again leads to the copy, which is clean.
  auto again = recover({"-r", kFixtureSession}, kNew2);
  ASSERT_TRUE(again.ok()) << again.error().message();
  EXPECT_EQ(again->args, (W{"-r", kNew1}));
  ASSERT_TRUE(again->recovery);
  EXPECT_FALSE(again->recovery->CreatedClone);
  EXPECT_FALSE(again->recovery->Pollution);
  EXPECT_EQ(again->recovery->message(), "Session " + kFixtureSession +
                                            " was previously recovered; resuming its clean recovery session " + kNew1 +
                                            " instead.");
  // The second call was offered kNew2, but the marker already led to a copy, so no further one was
  // made.
  EXPECT_FALSE(fs::exists(project_ / (kNew2 + ".jsonl")));

  // A launch that fails before the tool starts takes copy and marker back.
  r.discard();
  EXPECT_FALSE(fs::exists(r.CleanPath));
  EXPECT_FALSE(fs::exists(r.MarkerPath));
  // Discarding removes what the recovery added; the user's own transcript stays.
  EXPECT_EQ(testsupport::readText(project_ / (kFixtureSession + ".jsonl")), original);
}

// A session that went back to normal by itself keeps its transcript and its id: there is no copy
// and no marker, and both ids in the result are the same. The finding is still reported so that
// the caller can arm the guard.
TEST_F(RecoveryTest, ASelfRecoveredSessionIsResumedUnderTheGuard) {
  place("self_recovered.jsonl");
  const auto before = tree();
  auto got = recover({"--resume=" + kFixtureSession});
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->args, W{"--resume=" + kFixtureSession});
  ASSERT_TRUE(got->recovery);
  EXPECT_TRUE(got->recovery->GuardOnly);
  EXPECT_FALSE(got->recovery->CreatedClone);
  EXPECT_EQ(got->recovery->NewSessionID, kFixtureSession);
  EXPECT_EQ(tree(), before);
  i18n::SetLanguage("en");
  EXPECT_EQ(got->recovery->message(), "Session " + kFixtureSession +
                                          " contains a past Claude output corruption burst (at "
                                          "2026-03-01T10:00:20.002Z) but recovered on its own; resuming it "
                                          "unchanged with the response guard armed.");
  // --session-id forbids changing the arguments, not the guard.
  auto pinned = recover({"--session-id", kNew2, "--resume", kFixtureSession});
  ASSERT_TRUE(pinned.ok());
  ASSERT_TRUE(pinned->recovery);
  EXPECT_TRUE(pinned->recovery->GuardOnly);
}

TEST_F(RecoveryTest, WhatLeavesAPollutedSessionUnchanged) {
  place("strongly_polluted.jsonl");
  expectUnchanged({"--resume", kFixtureSession, "--session-id=" + kNew2}, "--session-id forbids the redirect");
  {
    const auto before = tree();
    // The transcript belongs to /work/proj. A launch from another directory gets no recovery,
    // although the id matches.
    auto got = recover({"--resume", kFixtureSession}, kNew1, "/somewhere/else");
    ASSERT_TRUE(got.ok());
    EXPECT_FALSE(got->recovery) << "another working directory";
    EXPECT_EQ(tree(), before);
  }
  // The same session in two projects is left alone.
  fs::create_directories(claude_ / "projects" / "other");
  // The id now names one file in each of two projects, and nothing tells which was meant.
  fs::copy_file(claudeSessionFixture("strongly_polluted.jsonl"),
                claude_ / "projects" / "other" / (kFixtureSession + ".jsonl"));
  expectUnchanged({"--resume", kFixtureSession}, "ambiguous");
  fs::remove_all(claude_ / "projects" / "other");
  // A transcript that is a link out of the projects folder is not followed.
  fs::remove(project_ / (kFixtureSession + ".jsonl"));
  // The link's target exists and can be read, so the refusal rests on where it lies and not on a
  // failed open.
  fs::create_symlink(root_.path() / "outside.jsonl", project_ / (kFixtureSession + ".jsonl"));
  expectUnchanged({"--resume", kFixtureSession}, "symlinked transcript");
}

TEST_F(RecoveryTest, ACopyThatCannotBeMadeIsAnErrorAndLeavesNothing) {
  // The burst starts on the first line: there is no clean prefix.
  std::ofstream(project_ / (kFixtureSession + ".jsonl"))
      << R"({"type":"assistant","cwd":"/work/proj","sessionId":")" << kFixtureSession
      << R"(","message":{"id":"m","stop_reason":"tool_use","content":"the\nthe\nthe"}})"
      << "\n";
  const auto before = tree();
  auto got = recover({"--resume", kFixtureSession});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "invalid Claude session clone boundary or ID");
  EXPECT_EQ(tree(), before);

  // The copy's name is taken already: never overwritten.
  place("strongly_polluted.jsonl");
  std::ofstream(project_ / (kNew1 + ".jsonl")) << "taken\n";
  const auto taken = tree();
  auto clash = recover({"--resume", kFixtureSession});
  ASSERT_FALSE(clash.ok());
  // Besides the file already there, this covers the marker: a failed copy must not leave one
  // pointing at somebody else's transcript.
  EXPECT_EQ(tree(), taken);
  auto entry = prepareClaudeSessionRecovery({"--resume", kFixtureSession}, claude_, [](std::size_t n) {
    return base::Result<std::string>(std::string(n, '\x11'));
  });
  EXPECT_EQ(entry.args, (W{"--resume", kFixtureSession})) << "the entry drops the error";
  EXPECT_FALSE(entry.recovery);
}

// Eleven transcripts are linked by ten markers. After eight steps from ids[0] the search stops at
// ids[8], although that one has a marker as well. The limit also brings a cycle to an end.
TEST_F(RecoveryTest, MarkersAreFollowedAtMostEightTimes) {
  // ids[0] -> ids[1] -> ... -> ids[10], all clean transcripts.
  std::vector<std::string> ids;
  for (int i = 0; i <= 10; ++i) {
    char buf[40];
    // Eight digits and a fixed tail of 28 characters make 36, the length of a UUID, and the
    // terminating zero still fits.
    std::snprintf(buf, sizeof buf, "%08d-0000-4000-8000-000000000000", i);
    ids.push_back(buf);
    place("clean.jsonl", ids.back());
  }
  for (int i = 0; i < 10; ++i) marker(ids[i], ids[i + 1] + "\n");
  auto got = recover({"--resume", ids[0]});
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->args, (W{"--resume", ids[8]}));
  ASSERT_TRUE(got->recovery);
  EXPECT_EQ(got->recovery->NewSessionID, ids[8]);

  // A cycle ends as well; a marker that is no id, or names a missing file, is ignored.
  marker(ids[9], ids[0]);
  // The markers now form a ring from ids[9] through ids[0] and back. What matters is that the call
  // returns; where it stops is not fixed here.
  auto cycle = recover({"--resume", ids[9]});
  ASSERT_TRUE(cycle.ok());
  marker(ids[1], "not-an-id\n");
  expectUnchanged({"--resume", ids[1]}, "marker without an id");
  marker(ids[1], "  " + kNew2 + "  \n");
  expectUnchanged({"--resume", ids[1]}, "marker to a missing transcript");
  // From the project folder this leads to outside.jsonl in the temporary root, a file that does
  // exist. The marker has to be refused because its text is no id.
  marker(ids[1], "../../../outside");
  expectUnchanged({"--resume", ids[1]}, "marker with a path");
  EXPECT_EQ(readClaudeRecoveryMarker(project_, ids[2]), ids[3]);
  // The id whose marker is asked for is checked as well, since it becomes part of a file name.
  EXPECT_EQ(readClaudeRecoveryMarker(project_, "../x"), std::nullopt);
}

TEST_F(RecoveryTest, TheEntryDrawsAVersionFourIDAndUsesTheWorkingDirectory) {
  // The session ran in this process's working directory.
  std::string text = testsupport::readText(claudeSessionFixture("strongly_polluted.jsonl"));
  // The entry takes no directory argument, so the transcript has to name the directory this
  // process runs in.
  const std::string cwd = fs::current_path().string();
  for (std::size_t at; (at = text.find("\"/work/proj\"")) != std::string::npos;) {
    // 12 is the length of "/work/proj" with its two quotes.
    text.replace(at, 12, "\"" + cwd + "\"");
  }
  std::ofstream(project_ / (kFixtureSession + ".jsonl")) << text;
  // Without random bytes there is no new id. The launch then goes on with the arguments it was
  // given.
  auto failing = prepareClaudeSessionRecovery({"--resume", kFixtureSession}, claude_, [](std::size_t) {
    return base::Result<std::string>(base::Error::New("no entropy"));
  });
  EXPECT_EQ(failing.args, (W{"--resume", kFixtureSession}));
  EXPECT_FALSE(failing.recovery);

  auto got = prepareClaudeSessionRecovery({"--resume", kFixtureSession}, claude_, base::randomBytes);
  ASSERT_TRUE(got.recovery);
  const std::string id = got.recovery->NewSessionID;
  EXPECT_TRUE(isClaudeSessionID(id));
  // In a UUID the character at index 14 is the version and the one at 19 the variant, whose two
  // leading bits are 10: that leaves 8, 9, a and b.
  EXPECT_EQ(id[14], '4');
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
  EXPECT_EQ(id, base::toLowerASCII(id));
  EXPECT_EQ(got.args, (W{"--resume", id}));
  EXPECT_TRUE(fs::exists(project_ / (id + ".jsonl")));
  EXPECT_FALSE(prepareClaudeSessionRecovery({"--resume", kFixtureSession}, {}, base::randomBytes).recovery)
      << "no folder";
}

}  // namespace
}  // namespace tollvane::cmd
