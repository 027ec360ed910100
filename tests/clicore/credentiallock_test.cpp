/*
 * Checks the lock on a configuration folder's credentials against a real second process, and the
 * relay key lookup that runs under that lock. The second process is this same program: Holder
 * starts it again with an environment variable set, and the static HolderHook sees the variable
 * and takes the lock instead of letting tests run. The two sides talk over pipes, so a test knows
 * from a line read, not from a sleep, that the lock is taken or free. Tests that need a blocked
 * caller start a thread and go on only once it is seen waiting on credentials.lock.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/fs.h"
#include "base/platform/process.h"
#include "cli/internal/cliprompt/prompt_io.h"
#include "cli/internal/credentiallock/credentiallock.h"
#include "cli/internal/credentiallock/relay_key_locked.h"
#include "tests/support/fake_service.h"
#include "tests/support/lock_waiters.h"
#include "tests/support/temp_dir.h"

namespace tollvane::credentiallock {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// When started with TV_CREDLOCK_HOLDER naming a configuration folder, this
// test program is the second process: it takes that folder's lock with an
// unbounded wait, says "locked", holds the
// lock until a line (or the end) arrives on standard input, releases it, says
// "released" and exits before any test runs.
struct HolderHook {
  HolderHook() {
    const char* dir = std::getenv("TV_CREDLOCK_HOLDER");
    // Without the variable this is an ordinary test run, and start-up goes on to the tests.
    if (!dir) return;
    auto release = acquire(config::Store(std::filesystem::path(dir)), 0ms);
    if (!release) {
      // The parent reads this line where it expects "locked", so the cause shows up in its failed
      // comparison.
      std::printf("error %s\n", release.error().message().c_str());
      std::fflush(stdout);
      _exit(1);
    }
    std::printf("locked\n");
    // Standard output is a pipe here and therefore fully buffered. Without the flush the parent
    // would block on its read while this process blocks on its own, and _exit below does not flush
    // stdio either.
    std::fflush(stdout);
    char c;
    // End of input ends the loop just as a line feed does, so the lock is also given up when the
    // parent closes the pipe or dies.
    while (::read(0, &c, 1) == 1 && c != '\n') {
    }
    (*release)();
    std::printf("released\n");
    std::fflush(stdout);
    _exit(0);
  }
} holderHook;

class Holder {
 public:
  // When the constructor returns without a failure, the other process holds the lock, and a test
  // can start competing for it at once.
  explicit Holder(const testsupport::TempHome& home) {
    platform::SpawnOptions opt;
    // Linux's link to the running program, so no path to the test binary is needed. Its last part
    // is the "exe" that the expected messages name.
    opt.argv = {"/proc/self/exe"};
    // The variable goes into a copy meant for the child. Set in this process, it would also reach
    // other programs started from here.
    platform::Env env = platform::currentEnv();
    platform::setEnv(env, "TV_CREDLOCK_HOLDER", home.configDir().string());
    opt.env = env;
    opt.in = platform::Stdio::Pipe;
    opt.out = platform::Stdio::Pipe;
    auto c = platform::spawn(opt);
    if (!c) {
      // gtest's ASSERT macros cannot be used in a constructor, so the failure is recorded and the
      // return is written out.
      ADD_FAILURE() << c.error().message();
      return;
    }
    child_ = std::move(*c);
    // Blocks until the hook has reported. If the hook could not take the lock, its "error ..."
    // line is what gets compared.
    EXPECT_EQ(cliprompt::readLineFromFd(child_.stdoutFd()).text, "locked");
  }
  // Returns only after the hook has said "released", which it prints after giving the lock up, so
  // a caller may take the lock right away.
  void release() {
    if (::write(child_.stdinFd(), "\n", 1) != 1) ADD_FAILURE() << "write to holder";
    EXPECT_EQ(cliprompt::readLineFromFd(child_.stdoutFd()).text, "released");
  }
  // Closing the pipe ends the hook's read loop, so the child releases and exits and wait() can
  // return even if release() was never called, as in AStopEndsTheWaitAtOnce. A child stopped by a
  // signal must be continued before this runs, or the wait does not end.
  ~Holder() {
    child_.closeStdin();
    (void)child_.wait();
  }
  int pid() const { return child_.pid(); }

 private:
  platform::Child child_;
};

TEST(CredentialLock, CreatesOwnerOnlyFolderAndEmptyLockFile) {
  testsupport::TempHome home;
  // A wait of 0ms means no time limit, not a single attempt: BlockingCallerWaitsForTheOtherProcess
  // blocks with the same value.
  auto release = acquire(home.store(), 0ms);
  ASSERT_TRUE(release.ok()) << release.error().message();
  struct stat dir {
  }, file{};
  ASSERT_EQ(::stat(home.configDir().c_str(), &dir), 0);
  ASSERT_EQ(::stat((home.configDir() / "credentials.lock").c_str(), &file), 0);
  // The mask drops the file type from st_mode and keeps the permission bits. The folder is open to
  // its owner alone, and the lock file is readable and writable by its owner alone.
  EXPECT_EQ(dir.st_mode & 0777, 0700u);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  (*release)();
  EXPECT_TRUE(base::exists(home.configDir() / "credentials.lock"));  // never deleted
  // A holder's record is in the file only while the lock is held, so the release must leave it
  // empty. A record left behind would name a process that no longer holds anything.
  EXPECT_EQ(std::filesystem::file_size(home.configDir() / "credentials.lock"), 0u);
}

TEST(CredentialLock, BlockingCallerWaitsForTheOtherProcess) {
  testsupport::TempHome home;
  Holder holder(home);
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    auto release = acquire(home.store(), 0ms);
    // In a lambda this returns from the lambda only. The flag then stays false, so the last check
    // of the test fails as well.
    ASSERT_TRUE(release.ok()) << release.error().message();
    got = true;
    (*release)();
  });
  // Needed before the next check: without it the flag could be false merely because the thread had
  // not run yet.
  ASSERT_TRUE(testsupport::waitForLockWaiter(home.configDir() / "credentials.lock"));
  EXPECT_FALSE(got.load()) << "took the lock while another process held it";
  holder.release();
  waiter.join();
  EXPECT_TRUE(got.load());
}

TEST(CredentialLock, BoundedCallerGivesUpWithTimeout) {
  testsupport::TempHome home;
  Holder holder(home);
  const std::string p = std::to_string(holder.pid());
  // The second pair pins the constant itself: the message has to show CredentialCommandWait as
  // "5s". Both waits face the same holder, so the second also shows that an attempt that timed out
  // changes nothing for the next.
  for (auto [wait, shown] : {std::pair{std::chrono::milliseconds(300), "300ms"}, {CredentialCommandWait, "5s"}}) {
    auto start = Clock::now();
    auto release = acquire(home.store(), wait);
    auto took = Clock::now() - start;
    ASSERT_FALSE(release.ok());
    EXPECT_TRUE(base::is(release.error(), base::ErrLockTimeout));
    // "i/o timeout", and who holds the lock, as a wait of the other commands
    // names it.
    EXPECT_EQ(release.error().message(), "i/o timeout: the credentials lock is still held by process " + p +
                                             " (exe) after " + shown +
                                             ": finish or cancel that command (a sign-in may be waiting for the "
                                             "browser), or end it (kill " +
                                             p + "), then try again");
    EXPECT_GE(took, wait);
    // The holder never lets go here, so a caller that did not give up would
    // not return at all; the margin is for a busy machine's scheduling, which
    // stretched a 300 ms wait by 220 ms in a loaded run and can stretch it
    // by a second or more.
    EXPECT_LT(took, wait + 3s);
  }
  // Once the holder lets go, a bounded attempt must succeed, so the two that gave up have left
  // nothing behind that blocks.
  holder.release();
  auto release = acquire(home.store(), 300ms);
  ASSERT_TRUE(release.ok()) << release.error().message();
  (*release)();
}

// A stop of the waiting command (Ctrl+C) ends a wait of either kind at once,
// with the cancelled error.
TEST(CredentialLock, AStopEndsTheWaitAtOnce) {
  testsupport::TempHome home;
  Holder holder(home);
  // The two kinds of wait: 0ms has no limit of its own, the other has one.
  for (auto wait : {std::chrono::milliseconds(0), CredentialCommandWait}) {
    SCOPED_TRACE(wait.count());
    std::stop_source stop;
    // Filled by the waiter and read only after join(), which orders the write before the read, so
    // no mutex is needed.
    std::optional<base::Result<Release>> got;
    std::thread waiter([&] { got.emplace(acquire(home.store(), wait, {}, stop.get_token())); });
    ASSERT_TRUE(testsupport::waitForLockWaiter(home.configDir() / "credentials.lock"));
    // Taken after the waiter is known to be blocked, so the measured time covers the wake-up and
    // not the thread's start.
    const auto stopped = Clock::now();
    stop.request_stop();
    waiter.join();
    const auto took = Clock::now() - stopped;
    ASSERT_FALSE(got->ok()) << "took a lock that another holds";
    EXPECT_TRUE(base::is(got->error(), base::ErrCanceled)) << got->error().message();
    // Far below the five seconds of CredentialCommandWait, so the bounded case cannot pass by
    // simply running out of time.
    EXPECT_LT(took, 500ms);
  }
}

// A wait without a timeout of its own still ends: after its bound while the
// holder runs, sooner while the holder is stopped, and each time it names
// the holder (its id and command, from the holder's record in the lock file)
// and what to do.
TEST(CredentialLock, AWaitEndsAndNamesItsHolder) {
  struct Case {
    const char* name;
    // With named set, the holder is a second process that went through acquire and left its
    // record. Otherwise this process takes the bare file lock, which writes no record. With stop
    // set, the holder is suspended while it holds the lock.
    bool named, stop;
    WaitBounds bounds;
  };
  // In each case the bound that should end the wait is 600ms and the other is 60s. A stopped
  // holder judged by the total bound would keep the test waiting a minute, and the message checked
  // below would be a different one.
  const std::vector<Case> cases = {
      {"a running holder past the bound", true, false, {.total = 600ms, .stopped = 60s}},
      {"a stopped holder", true, true, {.total = 60s, .stopped = 600ms}},
      {"a holder that left no record", false, false, {.total = 600ms, .stopped = 60s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempHome home;
    std::optional<Holder> holder;
    std::optional<base::FileLock> unnamed;
    std::string p;
    if (c.named) {
      holder.emplace(home);
      p = std::to_string(holder->pid());
      if (c.stop) {
        // SIGSTOP cannot be caught or ignored, and a suspended process keeps its file locks, so
        // the lock stays taken with nobody able to release it.
        ASSERT_EQ(::kill(holder->pid(), SIGSTOP), 0);
      }
    } else {
      std::filesystem::create_directories(home.configDir());
      // Taken in this very process, yet acquireBounded below must still be refused: the lock
      // excludes a second taker within one process too.
      auto l = base::FileLock::acquire(home.configDir() / "credentials.lock");
      ASSERT_TRUE(l.ok());
      // Moved out of the branch so that the lock lives until the end of this loop pass. Its
      // destructor would otherwise free it before the wait starts.
      unnamed.emplace(std::move(*l));
    }
    std::vector<std::string> lines;
    const auto start = Clock::now();
    auto release = acquireBounded(home.store(), c.bounds, [&](std::string_view line) { lines.emplace_back(line); });
    const auto took = Clock::now() - start;
    ASSERT_FALSE(release.ok()) << "took a lock that another holds";
    EXPECT_TRUE(base::is(release.error(), base::ErrLockTimeout));
    const std::string m = release.error().message();
    if (!c.named) {
      // With no record to name a holder, the waiting line is the fixed text, said once.
      // SaysThatItWaits checks the line that names one.
      EXPECT_EQ(lines, std::vector<std::string>{kWaitingLine});
      EXPECT_EQ(m,
                "the credentials lock is still held by another process after 600ms: finish or cancel the other "
                "tollvane command (a sign-in may be waiting for the browser), then try again");
    } else if (c.stop) {
      EXPECT_EQ(m, "the credentials lock is held by process " + p +
                       " (exe), which is stopped: resume it (fg in its terminal, or kill -CONT " + p +
                       ") or end it (kill " + p + "), then try again");
      // Has to come before release() below: a suspended process would neither read the line feed
      // nor answer, and the read of "released" would block.
      ASSERT_EQ(::kill(holder->pid(), SIGCONT), 0);
    } else {
      EXPECT_EQ(m, "the credentials lock is still held by process " + p +
                       " (exe) after 600ms: finish or cancel that command (a sign-in may be waiting for the browser), "
                       "or end it (kill " +
                       p + "), then try again");
    }
    // Holds for the three cases alike, since the shorter bound of each is 600ms.
    EXPECT_GE(took, 600ms);
    if (holder) holder->release();
  }
}

TEST(CredentialLock, ReleaseRunsOnce) {
  testsupport::TempHome home;
  auto release = acquire(home.store(), 0ms);
  ASSERT_TRUE(release.ok());
  // Copies share one release. The first call frees the lock, and the later ones, through the copy
  // or the original, must be harmless.
  Release copy = *release;
  (*release)();
  copy();
  (*release)();
  // Free again: a bounded attempt succeeds at once, and its own release still works.
  auto again = acquire(home.store(), 100ms);
  ASSERT_TRUE(again.ok()) << again.error().message();
  (*again)();
}

TEST(CredentialLock, FolderThatCannotBeCreated) {
  testsupport::TempDir dir;
  // A regular file stands where a parent folder is needed, so creating the folder fails for root
  // as well, which missing permissions would not ensure.
  std::ofstream(dir / "file") << "x";
  auto release = acquire(config::Store(dir / "file" / "tollvane"), 0ms);
  EXPECT_FALSE(release.ok());
}

// One token as the fake service lists it. Name and key derive from the id: token(8, "gpt") is
// named "t8" and has the key "sk-8", which the tests below look for.
base::ojson token(std::int64_t id, const std::string& group) {
  return {{"id", id},
          {"name", "t" + std::to_string(id)},
          {"status", 1},
          {"group", group},
          {"key", "sk-" + std::to_string(id)}};
}

TEST(LockedRelayKey, ReloadsTheRecordUnderTheLock) {
  testsupport::TempHome home;
  testsupport::FakeService svc;
  svc.setTokens({token(8, "gpt")});
  config::Credentials current;
  current.APIBase = svc.url();
  current.AccessToken = "new-session";
  current.UserID = 2;
  current.Username = "bob";
  // Save returns an error, so false means the record was written.
  ASSERT_FALSE(home.store().Save(current));

  // The caller still holds the record of an account that signed out meanwhile.
  config::Credentials stale;
  stale.APIBase = svc.url();
  stale.AccessToken = "old-session";
  stale.UserID = 1;
  // A key already cached in the outdated copy. If that copy were used, this key or the old session
  // would show up in the checks below.
  stale.RelayKey = "sk-old";
  stale.RelayKeySystemChecked = true;

  auto key = resolveRelayKey({}, home.store(), stale, "", {});
  ASSERT_TRUE(key.ok()) << key.error().message();
  EXPECT_EQ(*key, "sk-8");
  // The record is passed by reference and rewritten: bob's saved one replaces it, and the new key
  // is filled in.
  EXPECT_EQ(stale.Username, "bob");
  EXPECT_EQ(stale.AccessToken, "new-session");
  EXPECT_EQ(stale.RelayKey, "sk-8");
  auto saved = home.store().Load();
  ASSERT_TRUE(saved.ok());
  // File and memory agree afterwards, so the caller goes on with exactly what was saved.
  EXPECT_EQ(*saved, stale);
  ASSERT_FALSE(svc.requests("GET", "/api/token/").empty());
  EXPECT_EQ(svc.requests("GET", "/api/token/")[0].header("Authorization"), "Bearer new-session");
}

TEST(LockedRelayKey, WaitsForTheHolderBeforeReadingAndSaving) {
  testsupport::TempHome home;
  testsupport::FakeService svc;
  svc.setTokens({token(8, "gpt")});
  config::Credentials c;
  c.APIBase = svc.url();
  c.AccessToken = "s";
  ASSERT_FALSE(home.store().Save(c));
  Holder holder(home);
  std::atomic<bool> done{false};
  std::thread resolver([&] {
    // Left empty on purpose: the service address and the session can then come only from the file.
    config::Credentials mine;
    auto key = resolveRelayKey({}, home.store(), mine, "", {});
    EXPECT_TRUE(key.ok());
    done = true;
  });
  ASSERT_TRUE(testsupport::waitForLockWaiter(home.configDir() / "credentials.lock"));
  EXPECT_FALSE(done.load());
  EXPECT_TRUE(svc.requests().empty()) << "talked to the service without the lock";
  holder.release();
  resolver.join();
  EXPECT_EQ(home.store().Load()->RelayKey, "sk-8");
}

// A wait for another process's lock (a sign-in waiting for the browser holds
// it for minutes) is said once, before it begins; a free lock says nothing.
TEST(LockedRelayKey, SaysThatItWaits) {
  testsupport::TempHome home;
  testsupport::FakeService svc;
  svc.setTokens({token(8, "gpt")});
  config::Credentials c;
  c.APIBase = svc.url();
  c.AccessToken = "s";
  ASSERT_FALSE(home.store().Save(c));
  // The sink runs on the resolver thread while the main thread reads the lines, so both go through
  // this mutex.
  std::mutex m;
  std::vector<std::string> lines;
  const WarningSink sink = [&](std::string_view line) {
    std::lock_guard l(m);
    lines.emplace_back(line);
  };
  {
    config::Credentials mine;
    ASSERT_TRUE(resolveRelayKey({}, home.store(), mine, "", {}, sink).ok());
    EXPECT_EQ(lines, std::vector<std::string>{}) << "a free lock is no wait";
  }
  Holder holder(home);
  std::thread resolver([&] {
    config::Credentials mine;
    EXPECT_TRUE(resolveRelayKey({}, home.store(), mine, "", {}, sink).ok());
  });
  ASSERT_TRUE(testsupport::waitForLockWaiter(home.configDir() / "credentials.lock"));
  {
    std::lock_guard l(m);
    // The holder is named: this test program, started as /proc/self/exe.
    EXPECT_EQ(lines, std::vector<std::string>{"waiting for process " + std::to_string(holder.pid()) +
                                              " (exe) to release the credentials lock (a sign-in in another window "
                                              "may be waiting for the browser) ..."})
        << "waited without a word";
  }
  holder.release();
  resolver.join();
  // Read without the mutex because the thread has been joined. The free lock added no line and the
  // whole wait added one.
  EXPECT_EQ(lines.size(), 1u);
}

TEST(LockedRelayKey, UnsavedKeyIsUsedWithOneWarning) {
  testsupport::TempHome home;
  testsupport::FakeService svc;
  svc.setTokens({token(8, "gpt")});
  // A folder with something in it stands where the file belongs, so neither a write nor a rename
  // can replace it, and the save fails for root too.
  std::filesystem::create_directories(home.configDir() / "credentials.json" / "x");
  config::Credentials c;
  c.APIBase = svc.url();
  c.AccessToken = "s";
  std::vector<std::string> warnings;
  auto key =
      resolveRelayKeyLocked({}, home.store(), c, "", {}, [&](std::string_view line) { warnings.emplace_back(line); });
  ASSERT_TRUE(key.ok()) << key.error().message();
  EXPECT_EQ(*key, "sk-8");
  ASSERT_EQ(warnings.size(), 1u);
  // rfind at position 0 is a "starts with" check. The rest of the line is the system's own error
  // text, which is not pinned here.
  EXPECT_EQ(warnings[0].rfind("warning: could not cache relay key to credentials.json: ", 0), 0u) << warnings[0];
  EXPECT_EQ(warnings[0].find("cache relay key: "), std::string::npos) << "the cause alone follows the colon";
}

TEST(LockedRelayKey, NotSignedIn) {
  testsupport::TempHome home;
  // Neither this record nor the folder holds a sign-in, so there is no session to ask the service
  // with.
  config::Credentials c;
  auto key = resolveRelayKey({}, home.store(), c, "", {});
  ASSERT_FALSE(key.ok());
  EXPECT_TRUE(base::is(key.error(), config::ErrNotLoggedIn));
}

}  // namespace
}  // namespace tollvane::credentiallock
