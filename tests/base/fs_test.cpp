#include "base/fs.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <set>
#include <thread>

#include "tests/support/temp_dir.h"

namespace tollvane::base {
namespace {

using tollvane::testsupport::TempDir;

unsigned modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Sets a umask for the test's duration: modes must not depend on it.
class Umask {
 public:
  explicit Umask(mode_t m) : old_(::umask(m)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(WriteFileAtomic, WritesExactModeWhateverTheUmaskAndLeavesNoTemp) {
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
  ASSERT_FALSE(writeFileAtomic(dir / "link", "new", {}));
  EXPECT_EQ(slurp(victim), "keep");
  EXPECT_FALSE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(slurp(dir / "link"), "new");
}

TEST(WriteFileAtomic, CreatesMissingFoldersOwnerOnly) {
  TempDir dir;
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
  EXPECT_EQ(e.message().rfind("create temp for " + p.string() + ": ", 0), 0u) << e.message();
  EXPECT_FALSE(base::exists(dir / "missing"));
}

TEST(WriteFileAtomic, LabelNamesTheFileInErrors) {
  TempDir dir;
  Error e = writeFileAtomic(dir / "missing" / "f", "x", {.createDirs = false, .label = "notes"});
  EXPECT_EQ(e.message().rfind("create temp notes: open ", 0), 0u) << e.message();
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
  small.rlim_cur = 1024;
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Error e = writeFileAtomic(dir / "big", std::string(4096, 'z'), {});
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message().rfind("write " + (dir / "big").string() + ": ", 0), 0u) << e.message();
  EXPECT_TRUE(names(dir.path()).empty());
}

TEST(WriteFileAtomic, ConcurrentWritersNeverLeaveAPartialFile) {
  TempDir dir;
  fs::path p = dir / "shared";
  const std::string a(200000, 'a'), b(100000, 'b');
  std::thread t1([&] {
    for (int i = 0; i < 30; ++i) ASSERT_FALSE(writeFileAtomic(p, a, {}));
  });
  std::thread t2([&] {
    for (int i = 0; i < 30; ++i) ASSERT_FALSE(writeFileAtomic(p, b, {}));
  });
  for (int i = 0; i < 60; ++i) {
    std::string got = slurp(p);
    EXPECT_TRUE(got.empty() || got == a || got == b) << got.size();
  }
  t1.join();
  t2.join();
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"shared"});
}

TEST(EnsureDir, CreatesParentsWithModeAndKeepsExistingUnlessTightened) {
  TempDir dir;
  Umask um(022);
  fs::path deep = dir / "x" / "y" / "z/";
  ASSERT_FALSE(ensureDir(deep));
  for (const char* sub : {"x", "x/y", "x/y/z"}) EXPECT_EQ(modeOf(dir / sub), 0700u) << sub;

  fs::path open = dir / "open";
  fs::create_directory(open);
  fs::permissions(open, fs::perms(0755));
  ASSERT_FALSE(ensureDir(open));
  EXPECT_EQ(modeOf(open), 0755u);
  ASSERT_FALSE(ensureDir(open, 0700, true));
  EXPECT_EQ(modeOf(open), 0700u);
}

TEST(EnsureDir, AFileInTheWayIsAnError) {
  TempDir dir;
  ASSERT_FALSE(writeFileAtomic(dir / "f", "x", {}));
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
  ASSERT_GT(whole->size(), 20u);
  auto cut = readFile("/proc/self/status", 10);
  ASSERT_FALSE(cut.ok());
  EXPECT_TRUE(is(cut.error(), ErrFileTooLarge));
}

TEST(ReadFile, FolderIsAnError) {
  TempDir dir;
  auto r = readFile(dir.path());
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(is(r.error(), ErrNotExist));
}

TEST(Exists, DanglingLinkCounts) {
  TempDir dir;
  EXPECT_FALSE(base::exists(dir / "l"));
  fs::create_symlink(dir / "nowhere", dir / "l");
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
    std::string digits = name.substr(6);
    EXPECT_FALSE(digits.empty());
    EXPECT_TRUE(std::all_of(digits.begin(), digits.end(), ::isdigit)) << name;
    EXPECT_EQ(modeOf(*r), 0700u);
    EXPECT_TRUE(seen.insert(name).second);
  }
  auto missing = createUniqueDir(dir / "missing", "x-");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(is(missing.error(), ErrNotExist));
}

}  // namespace
}  // namespace tollvane::base
