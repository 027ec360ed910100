#include "base/platform/tree_watch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/fs.h"
#include "base/platform/os.h"
#include "tests/support/temp_dir.h"

namespace tollvane::platform {
namespace {

namespace fs = std::filesystem;

void writeText(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  ASSERT_FALSE(base::writeFileAtomic(p, text));
}

TEST(TreeWatch, TellsOfEveryChangeBelowTheRootButInTheSkippedFolder) {
  if (currentOS() != "linux") GTEST_SKIP() << "no tree watch on this system";
  testsupport::TempDir dir;
  const auto root = dir / "tree";
  writeText(root / "a.txt", "a\n");
  writeText(root / "sub" / "b.txt", "b\n");
  writeText(root / ".git" / "config", "[core]\n");
  auto watch = TreeWatch::start(root, ".git", 100);
  ASSERT_TRUE(watch);
  using Poll = TreeWatch::Poll;
  struct Case {
    std::string what;
    std::function<void()> change;
    Poll want;
  };
  const std::vector<Case> cases{
      {"nothing", [] {}, Poll::Unchanged},
      {"a file read", [&] { (void)base::readFile(root / "a.txt"); }, Poll::Unchanged},
      {"the skipped folder written",
       [&] {
         writeText(root / ".git" / "config", "[user]\n");
         writeText(root / ".git" / "objects" / "x", "y");
       },
       Poll::Unchanged},
      {"a file rewritten", [&] { writeText(root / "a.txt", "A\n"); }, Poll::Changed},
      {"a file below rewritten", [&] { writeText(root / "sub" / "b.txt", "B\n"); }, Poll::Changed},
      {"a mode",
       [&] { fs::permissions(root / "a.txt", fs::perms::owner_exec, fs::perm_options::add); }, Poll::Changed},
      {"a file made", [&] { writeText(root / "sub" / "c.txt", "c\n"); }, Poll::Changed},
      {"a file renamed", [&] { fs::rename(root / "sub" / "c.txt", root / "d.txt"); }, Poll::Changed},
      {"a file removed", [&] { fs::remove(root / "d.txt"); }, Poll::Changed},
      {"a folder made", [&] { fs::create_directories(root / "new"); }, Poll::Changed},
      {"a file made in the new folder", [&] { writeText(root / "new" / "e.txt", "e\n"); }, Poll::Changed},
      {"folders made in one go", [&] { fs::create_directories(root / "x" / "y" / "z"); }, Poll::Changed},
      {"a file made deep in them", [&] { writeText(root / "x" / "y" / "z" / "f.txt", "f\n"); }, Poll::Changed},
      {"those folders removed", [&] { fs::remove_all(root / "x"); }, Poll::Changed},
      {"nothing after all that", [] {}, Poll::Unchanged},
      {"a folder renamed", [&] { fs::rename(root / "new", root / "moved"); }, Poll::Lost},
      {"nothing after the loss", [] {}, Poll::Lost},
  };
  for (const auto& c : cases) {
    c.change();
    EXPECT_EQ(watch->poll(), c.want) << c.what;
  }
  // Refused: more folders than allowed (the root and "sub", "moved"), or no
  // root at all.
  bool tooLarge = false;
  EXPECT_FALSE(TreeWatch::start(root, ".git", 2, &tooLarge));
  EXPECT_TRUE(tooLarge);
  EXPECT_TRUE(TreeWatch::start(root, ".git", 3, &tooLarge));
  EXPECT_FALSE(tooLarge);
  EXPECT_FALSE(TreeWatch::start(dir / "missing", ".git", 100, &tooLarge));
  EXPECT_FALSE(tooLarge);
}

}  // namespace
}  // namespace tollvane::platform
