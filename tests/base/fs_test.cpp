/*
 * Exercises the file helpers of base/fs.h on real files and judges the outcome from outside: by
 * bytes, mode bits, error text and folder listings. An Error converts to true on failure, so
 * ASSERT_FALSE around a call means the call succeeded. Comparing a whole sorted listing with the
 * expected names is how leftover temporaries are caught, since a stray entry of whatever name
 * breaks the match. Some tests change state of the whole process, namely the umask, the file size
 * limit and a signal handler, so they put it back and must not share the process with tests
 * running at the same time.
 */
#include "base/fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "base/platform/process.h"
#include "base/platform/syserror.h"
#include "tests/support/temp_dir.h"

namespace tollvane::base {
namespace {

using tollvane::testsupport::TempDir;

// Uses lstat, so a symlink reports its own mode and not its target's. The mask drops the file type
// bits: a regular file with st_mode 0100600 gives 0600. A failed lstat marks the test as failed
// but does not stop it.
unsigned modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
// ConcurrentWritersNeverLeaveAPartialFile depends on this while its file does not exist yet.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sorted because directory_iterator promises no order, so callers can compare with a literal list
// written in byte order. It lists one level, and throws if the folder is missing.
std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Sets a umask for the test's duration: modes must not depend on it.
class Umask {
 public:
  // umask() can be read only by setting it, so the old value comes from the same call that
  // installs the new one. The destructor restores it even when a failed ASSERT returns early.
  explicit Umask(mode_t m) : old_(::umask(m)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(WriteFileAtomic, WritesExactModeWhateverTheUmaskAndLeavesNoTemp) {
  // The pairs are chosen so that a mode passed just to open() would show: 0644 under umask 077
  // would come out as 0600, and 0755 under 027 as 0750.
  struct Case {
    unsigned mode;
    mode_t umask;
  } cases[] = {{0600, 022}, {0644, 077}, {0640, 0}, {0755, 027}};
  for (const auto& c : cases) {
    TempDir dir;
    Umask um(c.umask);
    fs::path p = dir / "out.json";
    ASSERT_FALSE(writeFileAtomic(p, "{\"a\":1}\n", {.mode = c.mode})) << std::oct << c.mode;
    EXPECT_EQ(slurp(p), "{\"a\":1}\n");
    EXPECT_EQ(modeOf(p), c.mode) << std::oct << c.mode << " umask " << c.umask;
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"out.json"});
  }
}

TEST(WriteFileAtomic, ReplacesExistingFileAndItsMode) {
  TempDir dir;
  fs::path p = dir / "credentials.json";
  // The first content is far longer than the second, so writing in place without truncating would
  // leave a tail of x after "short". The modes differ too, which shows that the second call's mode
  // wins over the existing file's.
  ASSERT_FALSE(writeFileAtomic(p, std::string(5000, 'x'), {.mode = 0644}));
  ASSERT_FALSE(writeFileAtomic(p, "short", {.mode = 0600, .sync = true}));
  EXPECT_EQ(slurp(p), "short");
  EXPECT_EQ(modeOf(p), 0600u);
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"credentials.json"});
}

TEST(WriteFileAtomic, ReplacesASymlinkInsteadOfWritingThroughIt) {
  TempDir dir;
  fs::path victim = dir / "victim";
  ASSERT_FALSE(writeFileAtomic(victim, "keep", {}));
  fs::create_symlink(victim, dir / "link");
  // A rename replaces the directory entry itself, so "link" turns into a regular file and the file
  // it pointed to keeps its content.
  ASSERT_FALSE(writeFileAtomic(dir / "link", "new", {}));
  EXPECT_EQ(slurp(victim), "keep");
  EXPECT_FALSE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(slurp(dir / "link"), "new");
}

TEST(WriteFileAtomic, CreatesMissingFoldersOwnerOnly) {
  TempDir dir;
  // With no umask, the 0700 of the new folders must come from the code under test and not from
  // bits the process masks out.
  Umask um(0);
  fs::path p = dir / "a" / "b" / "settings.json";
  ASSERT_FALSE(writeFileAtomic(p, "{}", {.mode = 0644}));
  EXPECT_EQ(modeOf(dir / "a"), 0700u);
  EXPECT_EQ(modeOf(dir / "a" / "b"), 0700u);
  EXPECT_EQ(modeOf(p), 0644u);
}

TEST(WriteFileAtomic, MissingFolderWithoutCreateDirsFails) {
  TempDir dir;
  fs::path p = dir / "missing" / "f";
  Error e = writeFileAtomic(p, "x", {.createDirs = false});
  ASSERT_TRUE(e);
  EXPECT_TRUE(is(e, ErrNotExist)) << e.message();
  // rfind(prefix, 0) == 0 is a starts-with test, used in this way throughout the file. The rest of
  // the message is left open because it carries details of the failed system call.
  EXPECT_EQ(e.message().rfind("create temp for " + p.string() + ": ", 0), 0u) << e.message();
  EXPECT_FALSE(base::exists(dir / "missing"));
}

TEST(WriteFileAtomic, LabelNamesTheFileInErrors) {
  TempDir dir;
  // The label takes the place of the path after the step name, so the prefix reads "create temp
  // notes" instead of "create temp for" and the path.
  Error e = writeFileAtomic(dir / "missing" / "f", "x", {.createDirs = false, .label = "notes"});
  EXPECT_EQ(e.message().rfind("create temp notes: open ", 0), 0u) << e.message();
  // A non-empty folder at the target lets the write succeed and makes the last step fail, which
  // reaches the rename message.
  fs::create_directories(dir / "target" / "inner");
  e = writeFileAtomic(dir / "target", "data", {.label = "notes"});
  EXPECT_EQ(e.message().rfind("rename notes: rename ", 0), 0u) << e.message();
}

TEST(WriteFileAtomic, FailedRenameKeepsTargetAndRemovesTemp) {
  TempDir dir;
  // A non-empty folder in the target's place makes the final rename fail
  // (also when running as root, where read-only folders do not stop writes).
  fs::create_directories(dir / "target" / "inner");
  Error e = writeFileAtomic(dir / "target", "data", {});
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message().rfind("rename " + (dir / "target").string() + ": ", 0), 0u) << e.message();
  // The target folder is the sole entry left, so the temporary written beside it was cleaned up
  // after the rename failed.
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"target"});
  EXPECT_TRUE(fs::is_directory(dir / "target" / "inner"));
}

TEST(WriteFileAtomic, FailedWriteRemovesTemp) {
  // The temporary file is a regular file, so a write failure is forced by a
  // file size limit instead: RLIMIT_FSIZE with SIGXFSZ ignored makes write fail.
  TempDir dir;
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  // Lowering just the soft limit keeps the hard one, so the old value can be restored without
  // privileges. Of the 4096 bytes, at most 1024 fit before write fails.
  small.rlim_cur = 1024;
  // The default action of SIGXFSZ ends the process. With the signal ignored, write returns an
  // error that the code under test can report.
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Error e = writeFileAtomic(dir / "big", std::string(4096, 'z'), {});
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  // Checked after the limit and the handler are back in place: a failed ASSERT returns at once and
  // would otherwise leave both changed for later tests.
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message().rfind("write " + (dir / "big").string() + ": ", 0), 0u) << e.message();
  EXPECT_TRUE(names(dir.path()).empty());
}

TEST(WriteFileAtomic, ConcurrentWritersNeverLeaveAPartialFile) {
  TempDir dir;
  fs::path p = dir / "shared";
  // The contents differ in both letter and length, so a truncated or mixed file equals neither of
  // them.
  const std::string a(200000, 'a'), b(100000, 'b');
  // ASSERT inside the lambda returns from the lambda alone, so a failure ends this writer's loop
  // while the main thread still reaches both joins.
  std::thread t1([&] {
    for (int i = 0; i < 30; ++i) ASSERT_FALSE(writeFileAtomic(p, a, {}));
  });
  std::thread t2([&] {
    for (int i = 0; i < 30; ++i) ASSERT_FALSE(writeFileAtomic(p, b, {}));
  });
  for (int i = 0; i < 60; ++i) {
    std::string got = slurp(p);
    // Empty is accepted because the reader may run before the first rename, when slurp finds no
    // file. Any other size printed here points to a partial or mixed read.
    EXPECT_TRUE(got.empty() || got == a || got == b) << got.size();
  }
  t1.join();
  t2.join();
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"shared"});
}

TEST(EnsureDir, CreatesParentsWithModeAndKeepsExistingUnlessTightened) {
  TempDir dir;
  Umask um(022);
  // The trailing slash gives the path an empty last element; "z" must still be created, and with
  // the same mode as its parents.
  fs::path deep = dir / "x" / "y" / "z/";
  ASSERT_FALSE(ensureDir(deep));
  for (const char* sub : {"x", "x/y", "x/y/z"}) EXPECT_EQ(modeOf(dir / sub), 0700u) << sub;

  fs::path open = dir / "open";
  fs::create_directory(open);
  fs::permissions(open, fs::perms(0755));
  // Without the third argument an existing folder keeps its 0755. Passing true makes the call
  // below apply 0700 to it.
  ASSERT_FALSE(ensureDir(open));
  EXPECT_EQ(modeOf(open), 0755u);
  ASSERT_FALSE(ensureDir(open, 0700, true));
  EXPECT_EQ(modeOf(open), 0700u);
}

TEST(EnsureDir, AFileInTheWayIsAnError) {
  TempDir dir;
  ASSERT_FALSE(writeFileAtomic(dir / "f", "x", {}));
  // Two ways to meet a file: first as a parent of the wanted folder, then as the wanted folder
  // itself. The second must not pass as "already exists".
  Error e = ensureDir(dir / "f" / "sub");
  ASSERT_TRUE(e);
  EXPECT_NE(e.message().find("not a directory"), std::string::npos) << e.message();
  e = ensureDir(dir / "f");
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message(), "mkdir " + (dir / "f").string() + ": not a directory");
}

TEST(ReadFile, MissingFileIsErrNotExistWithPath) {
  TempDir dir;
  auto r = readFile(dir / "nope");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(is(r.error(), ErrNotExist));
  EXPECT_EQ(r.error().message(), "open " + (dir / "nope").string() + ": no such file or directory");
}

TEST(ReadFile, LimitIsInclusive) {
  TempDir dir;
  ASSERT_FALSE(writeFileAtomic(dir / "f", std::string(100, 'q'), {}));
  // The limit is the largest size still accepted: 100 bytes pass with a limit of 100 and fail with
  // 99.
  auto ok = readFile(dir / "f", 100);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->size(), 100u);
  auto big = readFile(dir / "f", 99);
  ASSERT_FALSE(big.ok());
  EXPECT_TRUE(is(big.error(), ErrFileTooLarge));
  EXPECT_NE(big.error().message().find("file too large"), std::string::npos);
}

TEST(ReadFile, LimitHoldsForFilesWithoutAKnownSize) {
  // /proc files report size 0; the limit must still stop the read.
  auto whole = readFile("/proc/self/status");
  ASSERT_TRUE(whole.ok());
  // Makes sure the file really holds more than the limit of 10 used next; otherwise the refusal
  // below would prove nothing.
  ASSERT_GT(whole->size(), 20u);
  auto cut = readFile("/proc/self/status", 10);
  ASSERT_FALSE(cut.ok());
  EXPECT_TRUE(is(cut.error(), ErrFileTooLarge));
}

TEST(ReadFile, FolderIsAnError) {
  TempDir dir;
  auto r = readFile(dir.path());
  ASSERT_FALSE(r.ok());
  // The folder is there, so the error must not look like a missing file to code that tests for
  // ErrNotExist.
  EXPECT_FALSE(is(r.error(), ErrNotExist));
}

TEST(Exists, DanglingLinkCounts) {
  TempDir dir;
  EXPECT_FALSE(base::exists(dir / "l"));
  fs::create_symlink(dir / "nowhere", dir / "l");
  // The link's target does not exist, so a check that follows links, as fs::exists does, would
  // answer false here.
  EXPECT_TRUE(base::exists(dir / "l"));
  EXPECT_TRUE(base::exists(dir.path()));
}

TEST(CreateUniqueDir, NewOwnerOnlyFoldersWithDecimalSuffix) {
  TempDir dir;
  Umask um(0);
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    auto r = createUniqueDir(dir.path(), "codex-");
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->parent_path(), dir.path());
    std::string name = r->filename().string();
    ASSERT_EQ(name.rfind("codex-", 0), 0u);
    // Skips the six characters of "codex-". The emptiness check is needed because all_of is true
    // for an empty string.
    std::string digits = name.substr(6);
    EXPECT_FALSE(digits.empty());
    EXPECT_TRUE(std::all_of(digits.begin(), digits.end(), ::isdigit)) << name;
    EXPECT_EQ(modeOf(*r), 0700u);
    // insert reports false in second for a name already in the set, so a repeat among the 20
    // folders fails.
    EXPECT_TRUE(seen.insert(name).second);
  }
  // The parent must already exist; it is not created on the way.
  auto missing = createUniqueDir(dir / "missing", "x-");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(is(missing.error(), ErrNotExist));
}

// Runs `read` on another thread; a read that still waits after five seconds
// fails the test, and the FIFO at `unblock` is then opened for writing and
// closed, so that the waiting open returns and the thread can end.
Result<std::string> readWithin5s(const std::function<Result<std::string>()>& read, const fs::path& unblock) {
  // launch::async forces a real thread. Its future waits for the thread on destruction as well, so
  // a stuck read has to be released and cannot just be abandoned.
  auto pending = std::async(std::launch::async, read);
  if (pending.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "the read waited on a FIFO";
    // O_NONBLOCK keeps this open from waiting in turn: with no reader on the FIFO it fails at
    // once, hence the check of fd.
    int fd = ::open(unblock.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  return pending.get();
}

TEST(ReadFile, OnlyRegularFilesAreReadAndNothingWaits) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_FALSE(writeFileAtomic(dir / "regular", "text", {}));
  fs::create_symlink(dir / "regular", dir / "to-regular");
  fs::create_symlink(dir / "fifo", dir / "to-fifo");
  fs::create_directories(dir / "folder");
  ASSERT_FALSE(writeFileAtomic(dir / "big", std::string(101, 'x'), {}));
  struct Case {
    fs::path path;
    const Sentinel* error;  // nullptr: read
  };
  // Links are judged by what they point to, so "to-regular" is read and "to-fifo" is refused.
  // "big" has 101 bytes against the limit of 100 passed below, one more than allowed.
  const Case cases[] = {
      {dir / "regular", nullptr},        {dir / "to-regular", nullptr},    {dir / "fifo", &ErrNotRegular},
      {dir / "to-fifo", &ErrNotRegular}, {dir / "folder", &ErrNotRegular}, {"/dev/null", &ErrNotRegular},
      {dir / "big", &ErrFileTooLarge},
  };
  for (const auto& c : cases) {
    auto r = readWithin5s([&] { return readFile(c.path, 100); }, dir / "fifo");
    if (!c.error) {
      ASSERT_TRUE(r.ok()) << c.path << ": " << r.error().message();
      EXPECT_EQ(*r, "text");
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_TRUE(is(r.error(), *c.error)) << r.error().message();
    // The message names the file.
    EXPECT_NE(r.error().message().find(c.path.string()), std::string::npos) << r.error().message();
  }
}

TEST(WriteFileAtomic, RefusesLinksAndReadOnlyFilesWhenAsked) {
  TempDir dir;
  ASSERT_FALSE(writeFileAtomic(dir / "target", "keep", {}));
  fs::create_symlink(dir / "target", dir / "link");
  ASSERT_FALSE(writeFileAtomic(dir / "ro", "keep", {.mode = 0444}));
  // Without the options both are replaced, as before.
  struct Case {
    const char* name;
    WriteOptions opt;
    const Sentinel* error;
  };
  // The order matters. The first row expects "link" to be still a link to "target", and the last
  // row replaces it with a regular file.
  const Case cases[] = {
      {"link", {.refuseLink = true}, &ErrIsLink},
      {"ro", {.mode = 0644, .keepReadOnly = true}, &ErrReadOnly},
      {"link", {.keepReadOnly = true}, nullptr},  // the option that matters is not set
  };
  for (const auto& c : cases) {
    Error e = writeFileAtomic(dir / c.name, "new", c.opt);
    if (!c.error) {
      EXPECT_FALSE(e) << e.message();
      continue;
    }
    ASSERT_TRUE(e) << c.name;
    EXPECT_TRUE(is(e, *c.error)) << e.message();
    EXPECT_NE(e.message().find((dir / c.name).string()), std::string::npos) << e.message();
    // For "link" this reads through the link, so it checks that the target's content was left
    // alone.
    EXPECT_EQ(slurp(dir / c.name), "keep");
  }
  // The refused write asked for 0644, so a mode still at 0444 shows the refusal came before any
  // change to the file.
  EXPECT_EQ(modeOf(dir / "ro"), 0444u);
  EXPECT_EQ(slurp(dir / "target"), "keep");
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"link", "ro", "target"}));
}

TEST(SweepStaleTemps, RemovesOnlyOldTemporariesOfThatFile) {
  TempDir dir;
  // Six minutes exceeds the age that sweepStaleTemps uses when none is given; a file written just
  // now falls below it.
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(6);
  auto make = [&](const std::string& name, bool aged) {
    std::ofstream(dir / name) << "secret";
    if (aged) fs::last_write_time(dir / name, old);
  };
  make("f.tmp-123", true);   // a killed writer's: goes
  make("f.tmp-456", false);  // young: may be a writer at work
  make("f.tmp-12ab", true);  // not our pattern
  make("f.tmp-", true);      // not our pattern
  make("g.tmp-789", true);   // another file's
  make("f.tmpx-1", true);    // not our pattern
  make("elsewhere", true);
  fs::create_symlink(dir / "elsewhere", dir / "f.tmp-999");  // a link is never ours
  fs::create_directories(dir / "f.tmp-555");                 // nor a folder
  // Aged like a stale temporary and named like one, so its being a folder is the one thing that
  // spares it.
  fs::last_write_time(dir / "f.tmp-555", old);
  sweepStaleTemps(dir / "f");
  // Just "f.tmp-123" is gone: it has the right prefix, digits to the end, enough age, and is a
  // regular file.
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"elsewhere", "f.tmp-", "f.tmp-12ab", "f.tmp-456", "f.tmp-555",
                                                         "f.tmp-999", "f.tmpx-1", "g.tmp-789"}));
  EXPECT_EQ(slurp(dir / "elsewhere"), "secret");
  // A shorter age takes the young one too.
  sweepStaleTemps(dir / "f", std::chrono::seconds(0));
  // "f.tmp-456" survived the first sweep by its age alone, so an age of zero removes it.
  EXPECT_FALSE(fs::exists(dir / "f.tmp-456"));
}

// The id of a process that has ended and been reaped.
int endedProcessId() {
  platform::SpawnOptions opt;
  opt.argv = {"/bin/true"};
  auto c = platform::spawn(opt);
  EXPECT_TRUE(c.ok());
  if (!c.ok()) return 0;
  // The id is kept before waiting. Without the wait the child would remain a zombie, whose id
  // still counts as an existing process.
  const int pid = c->pid();
  (void)c->wait();
  return pid;
}

// A temporary copy named by its writer's process id goes as soon as that
// writer no longer runs, however young; one whose writer still runs waits for
// the age rule (it may be between creating and locking its copy).
TEST(SweepStaleTemps, ACopyWhoseWriterEndedGoesWhateverItsAge) {
  TempDir dir;
  const std::string ended = std::to_string(endedProcessId()), me = std::to_string(::getpid());
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(6);
  struct Case {
    std::string name;
    bool aged, goes;
  };
  // The names have the form target, ".tmp-", process id, "-", digits. If the ended process had id
  // 4711, "f.tmp-4711-123" would go although it is new, while "f.tmp-4711-" lacks the digits and
  // stays.
  const std::vector<Case> cases = {
      {"f.tmp-" + ended + "-123", false, true},  // its writer ended: goes at once
      {"f.tmp-" + me + "-456", false, false},    // its writer runs: young, stays
      {"f.tmp-" + me + "-789", true, true},      // its writer runs, but it is old
      {"g.tmp-" + ended + "-1", false, false},   // another file's
      {"f.tmp-" + ended + "-", false, false},    // not our pattern
      {"f.tmp-x" + ended + "-2", false, false},  // not our pattern
  };
  for (const Case& c : cases) {
    std::ofstream(dir / c.name) << "secret";
    if (c.aged) fs::last_write_time(dir / c.name, old);
  }
  sweepStaleTemps(dir / "f");
  // The sweep ran once over all the files together, so this also shows that removing one does not
  // disturb the others.
  for (const Case& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.goes) << c.name;
}

TEST(WriteFileAtomic, ItsTemporaryIsNamedByItsWriter) {
  TempDir dir;
  const std::string prefix = "f.tmp-" + std::to_string(::getpid()) + "-";
  const fs::path t = atomicTempPath(dir / "f");
  // The temporary sits in the target's own folder, which keeps the final rename within one file
  // system.
  EXPECT_EQ(t.parent_path(), dir.path());
  EXPECT_EQ(t.filename().string().rfind(prefix, 0), 0u) << t;
  // A second call in the same process gives another name, so the part after the process id has to
  // vary.
  EXPECT_NE(atomicTempPath(dir / "f"), t);
}

TEST(WriteFileAtomic, SweepsTheStaleTemporariesOfItsFile) {
  TempDir dir;
  std::ofstream(dir / "f.tmp-42") << "secret";
  fs::last_write_time(dir / "f.tmp-42", fs::file_time_type::clock::now() - std::chrono::minutes(6));
  std::ofstream(dir / "f.tmp-43") << "young";
  ASSERT_FALSE(writeFileAtomic(dir / "f", "new", {}));
  // "f.tmp-42" was removed for its age, the young "f.tmp-43" stays, and the write's own temporary
  // has become "f".
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"f", "f.tmp-43"}));
}

TEST(RemoveTreeBelow, NeverRemovesThroughALink) {
  TempDir dir;
  // "outside" is a sibling of the root that the links below lead to. Its two files show whether a
  // removal ever went through a link.
  const fs::path root = dir / "root", outside = dir / "outside";
  fs::create_directories(outside / "Codex");
  std::ofstream(outside / "Codex" / "user-file") << "mine";
  std::ofstream(outside / "kept") << "mine";
  // A linked folder on the way: refused, nothing removed through it.
  fs::create_directories(root);
  fs::create_directory_symlink(outside, root / "App");
  // "App" is a link in the middle of the path, and "Codex" really exists behind it, so following
  // the link would delete user-file.
  Error e = removeTreeBelow(root, "App/Codex");
  ASSERT_TRUE(e);
  EXPECT_TRUE(is(e, ErrIsLink)) << e.message();
  EXPECT_EQ(slurp(outside / "Codex" / "user-file"), "mine");
  // Links inside the tree and at its top are removed as links.
  fs::create_directories(root / "Own" / "Tree" / "deep");
  std::ofstream(root / "Own" / "Tree" / "deep" / "f") << "x";
  fs::create_directory_symlink(outside, root / "Own" / "Tree" / "to-outside");
  fs::create_symlink(outside / "kept", root / "Own" / "Tree" / "deep" / "to-kept");
  fs::create_directory_symlink(outside, root / "Own" / "Linked");
  EXPECT_FALSE(removeTreeBelow(root, "Own/Tree"));
  EXPECT_FALSE(removeTreeBelow(root, "Own/Linked"));
  // Both entries are gone but "Own" itself can still be listed: the parents of a removed entry are
  // kept, even when empty.
  EXPECT_EQ(names(root / "Own"), std::vector<std::string>{});
  EXPECT_EQ(slurp(outside / "kept"), "mine");
  EXPECT_EQ(slurp(outside / "Codex" / "user-file"), "mine");
  // Missing is success; a path that climbs out is refused.
  EXPECT_FALSE(removeTreeBelow(root, "Own/none/deeper"));
  EXPECT_FALSE(removeTreeBelow(dir / "no-root", "x"));
  // An Error is expected here, unlike the two calls above, where a missing path or a missing root
  // counts as done.
  EXPECT_TRUE(removeTreeBelow(root, "../outside"));
  EXPECT_TRUE(fs::exists(outside / "kept"));
  // A single file goes too.
  std::ofstream(root / "file") << "x";
  EXPECT_FALSE(removeTreeBelow(root, "file"));
  EXPECT_FALSE(fs::exists(root / "file"));
}

TEST(ErrnoErrors, FullDiskAndReadOnlyFileSystemAreKnownConditions) {
  // /dev/full answers every write with ENOSPC.
  int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "x", 1), -1);
  // errno is read right after the failed write, since the close that follows could overwrite it.
  const Error e = platform::pathError("write", "/dev/full", errno);
  ::close(fd);
  EXPECT_TRUE(is(e, ErrNoSpace)) << e.message();
  // A used-up quota is reported as the same condition as a full disk, so callers have one sentinel
  // to test for.
  EXPECT_TRUE(is(platform::errnoError(EDQUOT), ErrNoSpace));
  EXPECT_TRUE(is(platform::errnoError(EROFS), ErrReadOnly));
}

}  // namespace
}  // namespace tollvane::base
