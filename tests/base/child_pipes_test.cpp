// The pieces a child's owner builds on: lines read from its output pipe, a
// whole write to its input, timed reads, its end seen without looking, and
// the tree walk's stat data.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/fs.h"
#include "base/platform/descriptors.h"
#include "base/platform/line_reader.h"
#include "base/platform/process.h"
#include "base/platform/process_set.h"
#include "base/platform/process_tree.h"
#include "base/platform/tree_stat.h"
#include "base/strings.h"
#include "tests/support/temp_dir.h"

namespace tollvane::platform {
namespace {

using namespace std::chrono_literals;

struct PipePair {
  int r = -1, w = -1;
  PipePair() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) r = fds[0], w = fds[1];
  }
  ~PipePair() {
    closeDescriptor(r);
    closeWrite();
  }
  void closeWrite() {
    closeDescriptor(w);
    w = -1;
  }
};

// Every line the reader hands on for the stream written in `chunks`, one
// write at a time (so a line may be cut between two reads).
std::vector<std::string> linesOf(const std::vector<std::string>& chunks, std::size_t maxLine) {
  PipePair p;
  EXPECT_GE(p.r, 0);
  std::thread writer([&] {
    for (const auto& c : chunks) {
      EXPECT_TRUE(writeAll(p.w, c));
      std::this_thread::sleep_for(5ms);
    }
    p.closeWrite();
  });
  LineReader reader(p.r, maxLine);
  std::vector<std::string> out;
  for (;;) {
    auto line = reader.next();
    EXPECT_TRUE(line.ok());
    if (!line.ok() || !*line) break;
    out.push_back(**line);
  }
  writer.join();
  return out;
}

TEST(LineReader, SplitsTheStreamIntoLines) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::size_t maxLine;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"newlines", {"a\nb\n"}, 100, {"a", "b"}},
      {"empty lines are lines", {"\n\nx\n"}, 100, {"", "", "x"}},
      {"a line cut between reads", {"par", "tial\nnext\n"}, 100, {"partial", "next"}},
      {"the rest at the end is the last line", {"one\ntail"}, 100, {"one", "tail"}},
      {"nothing at all", {}, 100, {}},
      {"a carriage return ends a line with no newline buffered", {"50%\r", "100%\r"}, 100, {"50%", "100%"}},
      {"a newline in the buffer wins over an earlier return", {"a\rb\n"}, 100, {"a\rb"}},
  };
  for (const auto& c : cases) EXPECT_EQ(linesOf(c.chunks, c.maxLine), c.want) << c.name;
}

// A line at the cap is handed on before its end has come, so a stream that
// never ends its line cannot grow the reader's buffer without bound.
TEST(LineReader, AnOverlongLineIsHandedOnWithoutWaitingForItsEnd) {
  PipePair p;
  ASSERT_GE(p.r, 0);
  LineReader reader(p.r, 4);
  ASSERT_TRUE(writeAll(p.w, "abcdef"));
  auto first = reader.next();  // the writer is still there: no end of stream yet
  ASSERT_TRUE(first.ok() && *first);
  EXPECT_EQ(**first, "abcdef");
  ASSERT_TRUE(writeAll(p.w, "gh\n"));
  p.closeWrite();
  auto second = reader.next();
  ASSERT_TRUE(second.ok() && *second);
  EXPECT_EQ(**second, "gh");
  auto end = reader.next();
  ASSERT_TRUE(end.ok());
  EXPECT_FALSE(*end);
}

TEST(LineReader, AReadFailureIsAnError) {
  LineReader reader(-1, 100);
  auto line = reader.next();
  EXPECT_FALSE(line.ok());
}

TEST(Descriptors, ReadWithinWaitsForInputAndSeesTheEnd) {
  PipePair p;
  ASSERT_GE(p.r, 0);
  char buf[16];
  auto none = readWithin(p.r, buf, sizeof buf, 20ms);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);
  ASSERT_TRUE(writeAll(p.w, "hey"));
  auto some = readWithin(p.r, buf, sizeof buf, 5s);
  ASSERT_TRUE(some.ok() && *some);
  EXPECT_EQ(std::string(buf, **some), "hey");
  p.closeWrite();
  auto end = readWithin(p.r, buf, sizeof buf, 5s);
  ASSERT_TRUE(end.ok() && *end);
  EXPECT_EQ(**end, 0u);
}

TEST(Descriptors, AWriteToAPipeWithNoReaderFailsWithoutEndingTheProcess) {
  PipePair p;
  ASSERT_GE(p.r, 0);
  closeDescriptor(p.r);
  p.r = -1;
  EXPECT_FALSE(writeAll(p.w, "nobody reads this"));
  EXPECT_FALSE(writeAll(-1, "x"));
}

TEST(Descriptors, ADuplicateOutlivesTheOriginal) {
  PipePair p;
  ASSERT_GE(p.r, 0);
  int copy = duplicateDescriptor(p.r);
  ASSERT_GT(copy, 2);
  EXPECT_TRUE(::fcntl(copy, F_GETFD) & FD_CLOEXEC);
  closeDescriptor(p.r);
  p.r = -1;
  ASSERT_TRUE(writeAll(p.w, "z"));
  char c = 0;
  EXPECT_EQ(::read(copy, &c, 1), 1);
  EXPECT_EQ(c, 'z');
  closeDescriptor(copy);
  EXPECT_EQ(duplicateDescriptor(-1), -1);
}

Child mustSpawn(const std::string& script) {
  SpawnOptions o;
  o.argv = {"/bin/sh", "-c", script};
  o.in = Stdio::Pipe;
  o.newProcessGroup = true;
  auto c = spawn(o);
  EXPECT_TRUE(c.ok());
  return c.ok() ? std::move(*c) : Child();
}

// The watch wakes its owner when the child ends, before anything looked at
// the child, and leaves the child to be reaped with its status.
TEST(ExitWatch, TheChildsEndWakesTheWaiter) {
  Child child = mustSpawn("read line; exit 3");
  std::mutex m;
  std::condition_variable cv;
  bool woken = false;
  ExitWatch watch(child.pid(), [&] {
    std::lock_guard l(m);
    woken = true;
    cv.notify_all();
  });
  if (!watch.watching()) GTEST_SKIP() << "no process descriptors on this system";
  EXPECT_FALSE(watch.ended());
  ASSERT_TRUE(writeAll(child.stdinFd(), "go\n"));
  child.closeStdin();
  {
    std::unique_lock l(m);
    EXPECT_TRUE(cv.wait_for(l, 10s, [&] { return woken; }));
  }
  EXPECT_TRUE(watch.ended());
  auto st = child.wait();
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st->code, 3);
}

TEST(ExitWatch, ADroppedWatchStopsItsThreadWhileTheChildRuns) {
  Child child = mustSpawn("sleep 30");
  {
    ExitWatch watch(child.pid(), [] { ADD_FAILURE() << "no end was due"; });
  }
  killTree(child);
  auto st = child.wait();
  ASSERT_TRUE(st.ok());
  EXPECT_FALSE(st->exited());
}

TEST(Child, WaitEndedLeavesTheStatusToWait) {
  SpawnOptions o;
  o.argv = {"/bin/sh", "-c", "exit 5"};
  auto child = spawn(o);
  ASSERT_TRUE(child.ok());
  EXPECT_FALSE(child->waitEnded());
  // Not reaped: the id is still the child's, and wait reads its status.
  auto st = child->wait();
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st->code, 5);
  EXPECT_FALSE(child->waitEnded());
}

TEST(ProcessTree, KillTreeEndsDescendantsThatLeftTheGroup) {
  testsupport::TempDir dir;
  const auto pidFile = dir.path() / "grandchild";
  Child child = mustSpawn("setsid sleep 30 & echo $! > '" + pidFile.string() + "'; wait");
  int grandchild = 0;
  for (int i = 0; i < 500 && grandchild == 0; ++i) {
    auto text = base::readFile(pidFile);
    if (text && !text->empty() && text->back() == '\n') grandchild = std::stoi(*text);
    else std::this_thread::sleep_for(10ms);
  }
  ASSERT_GT(grandchild, 0);
  // Found through its parent link once its start has settled.
  bool found = false;
  for (int i = 0; i < 500 && !found; ++i) {
    auto below = descendantPids(child.pid());
    found = std::find(below.begin(), below.end(), grandchild) != below.end();
    if (!found) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(found);
  killTree(child);
  ASSERT_TRUE(child.wait().ok());
  for (int i = 0; i < 500 && isAlive(grandchild); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(isAlive(grandchild));
}

// What a child leaves, in its group, in a session of its own and as a daemon
// (handed to this process, the reaper of its orphans), ends with it, while
// it runs or once it has ended; another child of this process is left.
TEST(ProcessTree, EndTreeAndOrphansEndsWhatAChildLeftAndNothingElse) {
  ASSERT_TRUE(adoptOrphans());
  Child bystander = mustSpawn("exec sleep 600");
  for (const bool ended : {false, true}) {
    SCOPED_TRACE(ended ? "once it has ended" : "while it runs");
    testsupport::TempDir dir;
    const std::string f = "'" + (dir.path() / "pids").string() + "'";
    const std::string leave = "setsid sh -c 'echo $$ >> \"$0\"; exec sleep 600' " + f;
    Child child = mustSpawn("sleep 600 & echo $! >> " + f + "; " + leave + " & (" + leave +
                            " &); while [ \"$(cat " + f + " 2>/dev/null | wc -l)\" -lt 3 ]; do sleep 0.01; done; " +
                            (ended ? "exit 0" : "exec sleep 600"));
    std::vector<int> left;
    for (int i = 0; i < 1000 && left.size() < 3; ++i) {
      left.clear();
      const std::string text = base::readFile(dir.path() / "pids").value_or("");
      for (const auto line : base::split(text, "\n"))
        if (!line.empty()) left.push_back(std::stoi(std::string(line)));
      if (left.size() < 3) std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(left.size(), 3u);
    if (ended) ASSERT_TRUE(child.wait().ok());
    endTreeAndOrphans(child);
    auto st = child.wait();
    ASSERT_TRUE(st.ok());
    if (!ended) EXPECT_EQ(st->signal, SIGKILL);
    for (int pid : left) EXPECT_FALSE(isAlive(pid)) << pid << " was left running";
  }
  EXPECT_TRUE(isAlive(bystander.pid())) << "another child of this process was ended";
  (void)bystander.signal(SIGKILL);
  (void)bystander.wait();
}

TEST(TreeStat, TheWalkHandsOnEveryEntryWithItsFolder) {
  testsupport::TempDir dir;
  ASSERT_FALSE(base::writeFileAtomic(dir.path() / "top.txt", "1234"));
  std::filesystem::create_directories(dir.path() / "sub" / "deeper");
  ASSERT_FALSE(base::writeFileAtomic(dir.path() / "sub" / "deeper" / "leaf", "x"));
  std::filesystem::create_directories(dir.path() / "skipped");
  ASSERT_FALSE(base::writeFileAtomic(dir.path() / "skipped" / "hidden", "x"));
  std::filesystem::create_symlink("sub", dir.path() / "link");

  std::map<std::uint64_t, std::string> folders{{0, ""}};
  std::vector<std::string> seen;
  std::uint64_t next = 1;
  auto end = walkTree(dir.path(), "skipped", [&](std::uint64_t folder, std::string_view name, const EntryStat& st) {
    const std::string path = folders.at(folder) + "/" + std::string(name);
    seen.push_back(path + (st.folder ? "/" : "") + (name == "top.txt" ? ":" + std::to_string(st.size) : ""));
    folders[next] = path;
    return std::optional<std::uint64_t>(next++);
  });
  EXPECT_EQ(end, TreeWalkEnd::Done);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"/./", "/./link", "/./sub/", "/./sub/deeper/", "/./sub/deeper/leaf",
                                            "/./top.txt:4"}));

  int calls = 0;
  EXPECT_EQ(walkTree(dir.path(), "", [&](std::uint64_t, std::string_view, const EntryStat&) {
              ++calls;
              return std::optional<std::uint64_t>();
            }),
            TreeWalkEnd::Done);
  EXPECT_EQ(calls, 1);  // the receiver ended the walk at the root
  EXPECT_EQ(walkTree(dir.path() / "top.txt", "", [](auto, auto, const auto&) { return std::optional<std::uint64_t>(1); }),
            TreeWalkEnd::NoRoot);
}

TEST(TreeStat, StatEntryTellsAbsentFromPresent) {
  testsupport::TempDir dir;
  ASSERT_FALSE(base::writeFileAtomic(dir.path() / "f", "abc"));
  auto f = statEntry(dir.path() / "f");
  ASSERT_TRUE(f.ok() && *f);
  EXPECT_EQ((*f)->size, 3u);
  EXPECT_FALSE((*f)->folder);
  for (auto p : {dir.path() / "missing", dir.path() / "f" / "below-a-file"}) {
    auto st = statEntry(p);
    ASSERT_TRUE(st.ok()) << p;
    EXPECT_FALSE(*st) << p;
  }
}

}  // namespace
}  // namespace tollvane::platform
