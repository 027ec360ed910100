/*
 * Checks the use log from the format of one line up to ten processes writing at once. The trim
 * tests call writeUseLogLineTo on a file of a chosen size and compare the bytes left, while the
 * logToolExit tests go through a configuration store and look for use.log in its folder. The
 * concurrency test starts this same binary again, and UseLogChild.Writer does the writing there,
 * steered by two environment variables.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <regex>
#include <set>
#include <thread>

#include "base/fs.h"
#include "base/platform/process.h"
#include "cli/internal/tools/uselog.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "tests/tools/tools_test_util.h"

namespace tollvane::tools {
namespace fs = std::filesystem;
namespace {

using testutil::slurp;

// The stream is a temporary, so the data is flushed and the file closed when the statement ends;
// the trim tests depend on the size on disk.
void writeFile(const fs::path& p, const std::string& data) { std::ofstream(p, std::ios::binary) << data; }

TEST(UseLogLine, Format) {
  std::string line = formatUseLogLine(std::chrono::system_clock::now(), 42, "claude", "exit=0 (clean)");
  // Accepts Z or a numeric offset, so the machine's time zone does not matter. The line feed is
  // part of the formatted line.
  std::regex re(
      R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}(Z|[+-]\d{2}:\d{2}) pid=42 tool=claude exit=0 \(clean\)\n$)");
  EXPECT_TRUE(std::regex_match(line, re)) << line;
}

TEST(UseLogTrim, Boundaries) {
  testsupport::TempDir dir;
  fs::path log = dir / "use.log";
  const std::string line = "new line\n";

  // Exactly at the cap with the line: no trim.
  std::string body(kUseLogCap - line.size(), 'a');
  writeFile(log, body);
  writeUseLogLineTo(log, line);
  EXPECT_EQ(fs::file_size(log), kUseLogCap);

  // One byte more: trimmed to the tail after its first line feed.
  const std::size_t ys = kUseLogTail - 20;
  // Makes file and line together one byte more than the cap: xs + 1 + ys + 11 is kUseLogCap - 8,
  // and the line adds 9. The 11 is the length of "\nlast-line\n". The tail of ys + 20 bytes then
  // begins 8 bytes before the end of the x run, so the cut has a partial line to drop.
  const std::size_t xs = kUseLogCap - line.size() + 1 - 1 - ys - 11;
  std::string big = std::string(xs, 'x') + "\n" + std::string(ys, 'y') + "\nlast-line\n";
  ASSERT_EQ(big.size() + line.size(), kUseLogCap + 1);
  writeFile(log, big);
  writeUseLogLineTo(log, line);
  std::string got = slurp(log);
  std::string tail = big.substr(big.size() - kUseLogTail);
  EXPECT_EQ(got, tail.substr(tail.find('\n') + 1) + line);
  EXPECT_EQ(got, std::string(ys, 'y') + "\nlast-line\n" + line);
}

TEST(UseLogTrim, TailWithoutLineFeedIsKeptWhole) {
  testsupport::TempDir dir;
  fs::path log = dir / "use.log";
  // The only line feed lies ahead of the tail, so there is no line start to cut at.
  std::string big = "head\n" + std::string(kUseLogCap, 'z');
  writeFile(log, big);
  writeUseLogLineTo(log, "L\n");
  EXPECT_EQ(slurp(log), std::string(kUseLogTail, 'z') + "L\n");
}

TEST(UseLogTrim, LineFeedAsLastByteOfTheTailEmptiesTheFile) {
  testsupport::TempDir dir;
  fs::path log = dir / "use.log";
  // The tail's first line feed is also its last byte, so nothing of the old text follows it.
  writeFile(log, std::string(kUseLogCap, 'q') + "\n");
  writeUseLogLineTo(log, "L\n");
  EXPECT_EQ(slurp(log), "L\n");
}

TEST(UseLogTrim, HugeLineIntoSmallFileIsAppendedWithoutTrim) {
  testsupport::TempDir dir;
  fs::path log = dir / "use.log";
  writeFile(log, "first\n");
  // File and line together are 16 bytes over the cap, yet the six bytes already there must
  // survive.
  std::string huge(kUseLogCap + 10, 'h');
  writeUseLogLineTo(log, huge);
  EXPECT_EQ(slurp(log), "first\n" + huge);
}

TEST(UseLog, CreatedOwnerOnlyInTheConfigDir) {
  testsupport::TempHome home;
  logToolExit(home.store(), "codex", 7, "launched");
  fs::path log = home.configDir() / "use.log";
  ASSERT_TRUE(fs::exists(log));
  EXPECT_EQ(fs::status(log).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  std::string text = slurp(log);
  EXPECT_NE(text.find(" pid=7 tool=codex launched\n"), std::string::npos);
}

TEST(UseLog, AWriterStuckBehindTheLockDoesNotHoldUpTheLaunch) {
  using namespace std::chrono_literals;
  testsupport::TempHome home;
  fs::create_directories(home.configDir());
  fs::path log = home.configDir() / "use.log";
  auto held = base::FileLock::acquire(log, std::nullopt, 0, std::numeric_limits<std::int64_t>::max());
  ASSERT_TRUE(held.ok());
  auto start = std::chrono::steady_clock::now();
  logToolExit(home.store(), "codex", 9, "exit=0 (clean)");
  auto took = std::chrono::steady_clock::now() - start;
  // The lower bound shows that the call did wait for the writer before giving up; the upper one
  // leaves room for a slow machine.
  EXPECT_GE(took, 450ms);
  EXPECT_LT(took, 3s);
  EXPECT_EQ(slurp(log), "");
  held->release();
  // The writer goes on in the background once the lock is free.
  testsupport::waitUntil([&] { return !slurp(log).empty(); }, 10s);
  EXPECT_NE(slurp(log).find(" pid=9 tool=codex exit=0 (clean)\n"), std::string::npos);
}

// Runs in a child process: appends lines to the log named by the variable.
TEST(UseLogChild, Writer) {
  auto path = platform::getenv("TOLLVANE_USELOG_CHILD");
  if (!path) GTEST_SKIP() << "only run as a child of UseLog.ConcurrentProcesses";
  std::string id = platform::getenv("TOLLVANE_USELOG_CHILD_ID").value_or("?");
  for (int i = 0; i < 200; ++i) {
    writeUseLogLineTo(*path, formatUseLogLine(std::chrono::system_clock::now(), platform::currentPid(), "w" + id,
                                              "line " + std::to_string(i) + " " + std::string(100, 'p')));
  }
}

TEST(UseLog, ConcurrentProcessesLoseAndInterleaveNothing) {
  testsupport::TempDir dir;
  fs::path log = dir / "use.log";
  std::vector<platform::Child> children;
  for (int i = 0; i < 10; ++i) {
    platform::SpawnOptions opt;
    opt.argv = {fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=UseLogChild.Writer"};
    platform::Env env = platform::currentEnv();
    platform::setEnv(env, "TOLLVANE_USELOG_CHILD", log.string());
    platform::setEnv(env, "TOLLVANE_USELOG_CHILD_ID", std::to_string(i));
    opt.env = env;
    opt.out = platform::Stdio::Null;
    auto c = platform::spawn(opt);
    ASSERT_TRUE(c.ok()) << c.error().message();
    children.push_back(std::move(*c));
  }
  for (auto& c : children) {
    auto st = c.wait();
    ASSERT_TRUE(st.ok());
    // A child that skipped its test would also exit with 0, so the line count below is what proves
    // the writing.
    EXPECT_EQ(st->shellStatus(), 0);
  }
  std::string text = slurp(log);
  // Must match a whole line, so a record broken into by another process fails here. One digit
  // after w is enough for ids 0 to 9.
  std::regex re(R"(^\S+ pid=\d+ tool=w(\d) line (\d+) p{100}$)");
  std::set<std::string> seen;
  std::size_t lines = 0, start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    ASSERT_NE(nl, std::string::npos);
    std::string l = text.substr(start, nl - start);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, re)) << l;
    seen.insert(m[1].str() + ":" + m[2].str());
    ++lines;
    start = nl + 1;
  }
  // Ten children write 200 lines each, and the set shows that no pair of child and line number
  // came twice. The count also needs the combined output, over 200,000 bytes, to stay within
  // kUseLogCap, since a trim would drop lines.
  EXPECT_EQ(lines, 2000u);
  EXPECT_EQ(seen.size(), 2000u);
}

}  // namespace
}  // namespace tollvane::tools
