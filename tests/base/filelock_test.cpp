#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "base/fs.h"
#include "base/platform/process.h"
#include "tests/support/temp_dir.h"

namespace tollvane::base {
namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;
using tollvane::testsupport::TempDir;

constexpr const char* kHelperVar = "TV_TEST_LOCK_HOLDER";

// When this test binary is started with TV_TEST_LOCK_HOLDER=<path>[:<offset>:<length>]
// it becomes a lock holder in another process: it takes the lock, prints
// "locked", holds it until its standard input ends, and exits.
struct LockHolderMode {
  LockHolderMode() {
    const char* spec = std::getenv(kHelperVar);
    if (!spec) return;
    std::string s(spec);
    std::uint64_t offset = 0, length = 1;
    if (auto c = s.find(':'); c != std::string::npos) {
      auto c2 = s.find(':', c + 1);
      offset = std::stoull(s.substr(c + 1, c2 - c - 1));
      length = std::stoull(s.substr(c2 + 1));
      s.resize(c);
    }
    auto lock = FileLock::acquire(s, std::nullopt, offset, length);
    if (!lock) _exit(2);
    (void)!::write(1, "locked\n", 7);
    char b;
    while (::read(0, &b, 1) > 0) {
    }
    lock->release();
    _exit(0);
  }
} lockHolderMode;

std::string selfExe() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// Another process holding the lock until release() or its end.
class Holder {
 public:
  explicit Holder(const std::string& spec) {
    platform::SpawnOptions opt;
    opt.argv = {selfExe()};
    opt.env = platform::currentEnv();
    platform::setEnv(*opt.env, kHelperVar, spec);
    opt.in = opt.out = platform::Stdio::Pipe;
    auto c = platform::spawn(opt);
    EXPECT_TRUE(c.ok()) << c.error().message();
    child_ = std::move(*c);
    std::string got;
    char b;
    while (got.find('\n') == std::string::npos && ::read(child_.stdoutFd(), &b, 1) == 1) got += b;
    EXPECT_EQ(got, "locked\n");
  }
  void release() {
    child_.closeStdin();
    auto st = child_.wait();
    EXPECT_TRUE(st.ok());
  }
  platform::Child& child() { return child_; }

 private:
  platform::Child child_;
};

TEST(FileLock, CreatesOwnerOnlyFileAndStaysEmpty) {
  TempDir dir;
  fs::path p = dir / "credentials.lock";
  auto lock = FileLock::acquire(p);
  ASSERT_TRUE(lock.ok()) << lock.error().message();
  EXPECT_TRUE(lock->held());
  EXPECT_GE(lock->fd(), 0);
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  lock->release();
  EXPECT_FALSE(lock->held());
  lock->release();  // a second release does nothing
  EXPECT_EQ(fs::file_size(p), 0u);
  EXPECT_TRUE(fs::exists(p));
}

TEST(FileLock, TimedWaitAgainstAnotherProcessGivesIOTimeout) {
  TempDir dir;
  fs::path p = dir / "credentials.lock";
  Holder holder(p.string());
  auto start = clock_type::now();
  auto lock = FileLock::acquire(p, 300ms);
  auto took = clock_type::now() - start;
  ASSERT_FALSE(lock.ok());
  EXPECT_TRUE(is(lock.error(), ErrLockTimeout));
  EXPECT_EQ(lock.error().message(), "i/o timeout");
  EXPECT_GE(took, 300ms);
  // The holder never lets go, so a wait that did not give up would not
  // return at all: the margin is a loaded machine's late wake-ups.
  EXPECT_LT(took, 300ms + 3s);
  holder.release();
  auto after = FileLock::acquire(p, 300ms);
  EXPECT_TRUE(after.ok());
}

TEST(FileLock, TryAcquireDoesNotWaitForAnotherProcess) {
  TempDir dir;
  fs::path p = dir / "use.log";
  Holder holder(p.string());  // holds it until released: a call that waited would not return
  auto busy = FileLock::tryAcquire(p, 0, 1);
  ASSERT_FALSE(busy.ok());
  EXPECT_TRUE(is(busy.error(), ErrLockTimeout));
  EXPECT_TRUE(FileLock::tryAcquire(p, 1, 5).ok()) << "a range the holder does not have is free";
  holder.release();
  auto free = FileLock::tryAcquire(p, 0, 1);
  ASSERT_TRUE(free.ok()) << free.error().message();
  EXPECT_TRUE(free->held());
  EXPECT_FALSE(FileLock::tryAcquire(p, 0, 1).ok()) << "a second handle in this process is excluded too";
  EXPECT_FALSE(FileLock::tryAcquire(dir / "missing" / "x.lock").ok());
}

TEST(FileLock, UnboundedWaitReturnsWhenTheOtherProcessReleases) {
  for (auto timeout : {std::optional<std::chrono::milliseconds>{}, std::optional{0ms}, std::optional{-5ms}}) {
    TempDir dir;
    fs::path p = dir / "credentials.lock";
    Holder holder(p.string());
    // Timed from before the releaser starts: its 200 ms then fall wholly
    // inside the wait however late this thread gets to the acquire.
    auto start = clock_type::now();
    std::thread releaser([&] {
      std::this_thread::sleep_for(200ms);
      holder.release();
    });
    auto lock = FileLock::acquire(p, timeout);
    auto took = clock_type::now() - start;
    releaser.join();
    ASSERT_TRUE(lock.ok()) << lock.error().message();
    EXPECT_GE(took, 200ms);
  }
}

TEST(FileLock, HolderThatDiesReleasesTheLock) {
  TempDir dir;
  fs::path p = dir / "use.log";
  Holder holder(p.string());
  ASSERT_FALSE(holder.child().signal(SIGKILL));
  ASSERT_TRUE(holder.child().wait().ok());
  auto lock = FileLock::acquire(p, 1s);
  EXPECT_TRUE(lock.ok());
}

TEST(FileLock, TwoHandlesInOneProcessExcludeEachOther) {
  // Locks belong to the open file, not the process: a second open of the
  // same file in this process must wait too.
  TempDir dir;
  fs::path p = dir / "credentials.lock";
  auto first = FileLock::acquire(p);
  ASSERT_TRUE(first.ok());
  auto second = FileLock::acquire(p, 100ms);
  ASSERT_FALSE(second.ok());
  EXPECT_TRUE(is(second.error(), ErrLockTimeout));
  FileLock moved = std::move(*first);  // moving keeps it held
  EXPECT_FALSE(first->held());
  EXPECT_FALSE(FileLock::acquire(p, 60ms).ok());
  moved.release();
  EXPECT_TRUE(FileLock::acquire(p, 100ms).ok());
}

TEST(FileLock, RangesConflictOnlyWhenTheyOverlap) {
  struct Case {
    const char* held;  // offset:length held by the other process
    std::uint64_t offset, length;
    bool conflicts;
  } cases[] = {
      {"0:1", 1, 1, false},
      {"0:1", 0, 1, true},
      {"0:0", 1000000, 1, true},                                    // length 0: to the end and beyond
      {"10:5", 0, 0, true},                                         // whole-file lock meets a range
      {"0:1", 0, std::numeric_limits<std::uint64_t>::max(), true},  // "largest possible length"
      {"5:5", 0, 5, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    fs::path p = dir / "use.log";
    Holder holder(p.string() + ":" + c.held);
    auto lock = FileLock::acquire(p, 60ms, c.offset, c.length);
    EXPECT_EQ(!lock.ok(), c.conflicts) << c.held << " vs " << c.offset << ":" << c.length;
    holder.release();
  }
}

TEST(FileLock, MissingFolderIsAnError) {
  TempDir dir;
  auto lock = FileLock::acquire(dir / "missing" / "credentials.lock", 100ms);
  ASSERT_FALSE(lock.ok());
  EXPECT_TRUE(is(lock.error(), ErrNotExist));
}

TEST(FileLock, ALinkAtTheLockFileIsRefusedAndNothingIsCreatedThroughIt) {
  TempDir dir;
  fs::create_directories(dir / "outside");
  const fs::path lockPath = dir / "credentials.lock";
  fs::create_symlink(dir / "outside" / "made-through-link", lockPath);
  for (auto take : {+[](const fs::path& p) { return FileLock::acquire(p, 100ms); },
                    +[](const fs::path& p) { return FileLock::tryAcquire(p); }}) {
    auto lock = take(lockPath);
    ASSERT_FALSE(lock.ok());
    EXPECT_TRUE(is(lock.error(), ErrIsLink)) << lock.error().message();
    EXPECT_NE(lock.error().message().find(lockPath.string()), std::string::npos) << lock.error().message();
  }
  EXPECT_FALSE(fs::exists(dir / "outside" / "made-through-link"));
}

// A watched wait is queued like a blocking one (the release wakes it), and
// ends when its watcher says so; the request it gave up lets the lock go as
// soon as it is granted.
TEST(FileLock, WatchedWaitEndsWhenItsWatcherSaysSo) {
  TempDir dir;
  const fs::path path = dir / "l";
  Holder holder(path.string());
  int asked = 0;
  auto start = clock_type::now();
  auto gaveUp = FileLock::acquireWatched(
      path, [&] { return ++asked < 3; }, 50ms);
  EXPECT_GE(clock_type::now() - start, 150ms);
  ASSERT_FALSE(gaveUp.ok());
  EXPECT_TRUE(is(gaveUp.error(), ErrLockTimeout));
  EXPECT_EQ(asked, 3);
  holder.release();
  // The abandoned request may take the lock for a moment: a bounded wait
  // gets it all the same.
  auto got = FileLock::acquire(path, 5000ms);
  ASSERT_TRUE(got.ok()) << got.error().message();
}

TEST(FileLock, WatchedWaitGetsTheLockWhenItIsReleased) {
  TempDir dir;
  const fs::path path = dir / "l";
  Holder holder(path.string());
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    auto l = FileLock::acquireWatched(
        path, [] { return true; }, 20ms);
    EXPECT_TRUE(l.ok());
    got = true;
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(got.load());
  holder.release();
  waiter.join();
  EXPECT_TRUE(got.load());
}

// A holder that records itself is named to a waiter while it holds the lock
// and still runs; the record goes with the release.
TEST(FileLock, RecordedHolderNamesOnlyARunningHolder) {
  TempDir dir;
  const fs::path path = dir / "l";
  auto l = FileLock::acquire(path);
  ASSERT_TRUE(l.ok());
  EXPECT_EQ(FileLock::recordedHolder(path), std::nullopt) << "nothing recorded yet";
  ASSERT_FALSE(l->recordHolder());
  EXPECT_EQ(FileLock::recordedHolder(path), std::optional<int>(::getpid()));
  l->release();
  EXPECT_EQ(FileLock::recordedHolder(path), std::nullopt);
  EXPECT_EQ(fs::file_size(path), 0u) << "the lock file is left empty";
  // A record left by a holder that was killed names nobody.
  { std::ofstream(path) << "x999999999 1\n"; }
  EXPECT_EQ(FileLock::recordedHolder(path), std::nullopt);
  { std::ofstream(path) << "x" << ::getpid() << " 1\n"; }  // this id, another start: a reused id
  EXPECT_EQ(FileLock::recordedHolder(path), std::nullopt);
}

TEST(SweepStaleTemps, KeepsALiveWritersTemporaryAndTakesAKilledOnes) {
  TempDir dir;
  const fs::path temp = dir / "credentials.json.tmp-123";
  { std::ofstream(temp) << "token"; }
  // Another process holds it as writeFileAtomic's writer does.
  Holder writer(temp.string() + ":0:0");
  sweepStaleTemps(dir / "credentials.json", std::chrono::seconds(0));
  EXPECT_TRUE(fs::exists(temp)) << "a live writer's temporary file was removed";
  ASSERT_FALSE(writer.child().kill());
  (void)writer.child().wait();
  sweepStaleTemps(dir / "credentials.json", std::chrono::seconds(0));
  EXPECT_FALSE(fs::exists(temp));
}

}  // namespace
}  // namespace tollvane::base
