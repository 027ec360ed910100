/*
 * Runs the update installer and the recovery at the app's start on real folders, and compares
 * folder contents before and after, so a mixed pair or a staging folder left behind shows as a
 * difference. Failures are brought about in two ways: a swapped rename function returns an error
 * inside this process, or a helper program kills itself at a named point and the recovery then
 * runs here on what it left. The journal that makes the recovery possible also has its parser
 * tested alone, without touching the disk.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <map>
#include <set>

#include "base/fs.h"
#include "base/platform/process.h"
#include "desktop/src/update/install.h"
#include "desktop/src/update/replace_journal.h"
#include "tests/support/file_snapshot.h"
#include "tests/support/tar_writer.h"
#include "tests/support/temp_dir.h"

namespace tollvane::desktop {
namespace {

namespace fs = std::filesystem;
using testsupport::TarSpec;

// Only the folder of the layout is set; the app name stays at the layout's default, which has to
// be the name of the app file written in SetUp.
class UpdateInstall : public ::testing::Test {
 protected:
  // writeFileAtomic hands back an error that converts to true on failure, hence ASSERT_FALSE
  // around each write.
  void SetUp() override {
    layout.dir = tmp / "install";
    fs::create_directories(layout.dir);
    ASSERT_FALSE(base::writeFileAtomic(layout.dir / "tollvane_connect", "old app", {.mode = 0755}));
    ASSERT_FALSE(base::writeFileAtomic(layout.dir / "tollvane-sidecar", "old sidecar", {.mode = 0755}));
    // Lies beside the install folder, exactly where "../outside" leads from within it, so a test
    // can read it back to see that nothing escaped.
    ASSERT_FALSE(base::writeFileAtomic(tmp / "outside", "outside", {}));
  }
  // The path is the same on each call, so a new package overwrites the one before. The check is an
  // EXPECT because ASSERT returns without a value and cannot stand in a function that returns a
  // path.
  fs::path package(const std::vector<TarSpec>& entries) {
    const fs::path p = tmp / "package.tar.gz";
    EXPECT_FALSE(base::writeFileAtomic(p, testsupport::makeTarGz(entries), {}));
    return p;
  }
  testsupport::TempDir tmp;
  InstallLayout layout;
};

// The entries mix names with and without "./" and include the folder entry "./" itself. The
// installer has to take "./tollvane_connect" as the plain name and pass over the entry for the
// folder.
TEST_F(UpdateInstall, ReplacesTheAppAndItsSidecarTogether) {
  auto installer = platformUpdateInstaller(layout);
  auto err = installer->install(package({{"./", "", TarSpec::Kind::Directory},
                                         TarSpec::File("./tollvane_connect", "new app"),
                                         TarSpec::File("tollvane-sidecar", "new sidecar")}));
  ASSERT_FALSE(err) << err.message();
  const std::map<std::string, std::string> want = {{"tollvane_connect", "new app"},
                                                   {"tollvane-sidecar", "new sidecar"}};
  EXPECT_EQ(testsupport::snapshotFolder(layout.dir), want);  // no staging folder left behind
  // The snapshot compares names and contents, so a new app that had lost its execute bit would go
  // unnoticed there and then fail to start.
  EXPECT_EQ(fs::status(layout.dir / "tollvane_connect").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}

// Each package holds a complete, valid pair plus one bad entry, so a refusal can come only from
// that entry. Installing the good files and skipping the bad one would also fail the test.
TEST_F(UpdateInstall, AnEntryThatWouldLeaveTheFolderRefusesTheWholeUpdate) {
  const auto app = TarSpec::File("tollvane_connect", "new app");
  const auto sidecar = TarSpec::File("tollvane-sidecar", "new sidecar");
  struct Case {
    std::string name;
    TarSpec bad;
    std::string error;
  };
  // "./a/../../outside" goes into a, back to the install folder and then one level above it, so
  // looking only at the start of the name would miss it. The hard link is refused although its
  // target is inside the folder. Backslash names are refused on every platform, even where a
  // backslash is an ordinary character in a file name. "./tollvane_connect" counts as a repeat
  // because it equals the app's name once "./" is dropped.
  const std::vector<Case> cases = {
      {"absolute", TarSpec::File(tmp.path().string() + "/outside", "x"), "lies outside the install folder"},
      {"dot-dot", TarSpec::File("../outside", "x"), "lies outside the install folder"},
      {"dot-dot inside", TarSpec::File("./a/../../outside", "x"), "lies outside the install folder"},
      {"symbolic link", {"tollvane-helper", "", TarSpec::Kind::SymLink, "../outside"}, "is a link"},
      {"hard link", {"again", "", TarSpec::Kind::HardLink, "tollvane_connect"}, "is a link"},
      {"sub-folder", TarSpec::File("lib/x.so", "x"), "is not a file of the install folder itself"},
      {"backslash sub-folder", TarSpec::File("lib\\x.dll", "x"), "is not a file of the install folder itself"},
      {"backslash dot-dot", TarSpec::File("..\\outside", "x"), "is not a file of the install folder itself"},
      {"folder", {"lib/", "", TarSpec::Kind::Directory}, "is not a regular file"},
      {"twice", TarSpec::File("./tollvane_connect", "other"), "appears twice"},
  };
  // One snapshot serves all cases, since each has to leave the folder as it found it.
  const auto before = testsupport::snapshotFolder(layout.dir);
  for (const auto& c : cases) {
    auto installer = platformUpdateInstaller(layout);
    // The bad entry last, so nothing before it may have been written.
    auto err = installer->install(package({app, sidecar, c.bad}));
    ASSERT_TRUE(err) << c.name;
    EXPECT_NE(err.message().find(c.error), std::string::npos) << c.name << ": " << err.message();
    EXPECT_EQ(testsupport::snapshotFolder(layout.dir), before) << c.name;
    EXPECT_EQ(testsupport::readText(tmp / "outside"), "outside") << c.name;
  }
}

// The app and sidecar are replaced as a pair, so a package with just one of them is refused even
// though that one file could be installed.
TEST_F(UpdateInstall, APackageWithoutThePairOrUnreadableIsRefused) {
  const auto before = testsupport::snapshotFolder(layout.dir);
  struct Case {
    std::string name, bytes, error;
  };
  // The HTML text lacks the two bytes that open a gzip stream, so it fails as invalid data. The
  // last case keeps 40 bytes, more than the 10-byte gzip header, so decoding starts well and then
  // runs out of input, which has its own message.
  const std::vector<Case> cases = {
      {"no sidecar", testsupport::makeTarGz({TarSpec::File("tollvane_connect", "a")}), "no \"tollvane-sidecar\""},
      {"no app", testsupport::makeTarGz({TarSpec::File("tollvane-sidecar", "s")}), "no \"tollvane_connect\""},
      {"not gzip", "<html>Sign in</html>", "gzip: invalid data"},
      {"cut short", testsupport::makeTarGz({TarSpec::File("tollvane_connect", std::string(9000, 'a'))}).substr(0, 40),
       "gzip: unexpected end of data"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(base::writeFileAtomic(tmp / "p", c.bytes, {}));
    auto err = platformUpdateInstaller(layout)->install(tmp / "p");
    ASSERT_TRUE(err) << c.name;
    EXPECT_NE(err.message().find(c.error), std::string::npos) << c.name << ": " << err.message();
    EXPECT_EQ(testsupport::snapshotFolder(layout.dir), before) << c.name;
  }
}

// With two files in the package, a failure at rename 1 comes before anything is replaced, while
// one at rename 2 comes when one new file is already in place and has to be undone. Both must end
// in the same old pair.
TEST_F(UpdateInstall, AFailedReplaceRollsBackToTheOldPair) {
  struct Case {
    int failingRename;  // 1: the first file moved into place; 2: the second
    int error;
    std::string text;
  };
  const std::vector<Case> cases = {
      {2, EXDEV, "cross-device link"},
      {1, EXDEV, "cross-device link"},
      {2, EACCES, "Permission denied"},
  };
  const auto before = testsupport::snapshotFolder(layout.dir);
  for (const auto& c : cases) {
    InstallFileOps ops = realInstallFileOps();
    int calls = 0;
    // Copied before ops.rename is overwritten; the replacement calls this copy and would otherwise
    // call itself without end.
    auto real = ops.rename;
    ops.rename = [&](const fs::path& from, const fs::path& to) {
      // Compares with == so that just one call fails. Later calls reach the real rename, which
      // leaves the way back open.
      if (++calls == c.failingRename) return std::error_code(c.error, std::generic_category());
      return real(from, to);
    };
    // The replaced function holds calls, real and c by reference, so this installer must not be
    // used after the loop's round ends.
    auto err = platformUpdateInstaller(layout, ops)
                   ->install(package({TarSpec::File("tollvane_connect", "new app"),
                                      TarSpec::File("tollvane-sidecar", "new sidecar")}));
    ASSERT_TRUE(err);
    EXPECT_NE(err.message().find(c.text), std::string::npos) << err.message();
    // The message has to carry both the cause and the outcome, so that a user learns the old
    // version still works.
    EXPECT_NE(err.message().find("the previous version was restored"), std::string::npos) << err.message();
    EXPECT_EQ(testsupport::snapshotFolder(layout.dir), before) << err.message();
  }
}

// The sidecar's place is taken by a link to the file outside. Writing through the link would
// change that file, and replacing the app alone would leave a mixed pair, so both files are read
// back.
TEST_F(UpdateInstall, AFileInThePlaceOfTheAppThatIsNoRegularFileIsLeftAlone) {
  fs::remove(layout.dir / "tollvane-sidecar");
  fs::create_symlink(tmp / "outside", layout.dir / "tollvane-sidecar");
  auto err = platformUpdateInstaller(layout)->install(
      package({TarSpec::File("tollvane_connect", "new app"), TarSpec::File("tollvane-sidecar", "new sidecar")}));
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("is not a regular file"), std::string::npos) << err.message();
  EXPECT_EQ(testsupport::readText(layout.dir / "tollvane_connect"), "old app");
  EXPECT_EQ(testsupport::readText(tmp / "outside"), "outside");
}

// The install or the start's mending in a process of its own, killed at
// `point`; true when it was killed there.
bool runKilled(const std::vector<std::string>& args) {
  // A process of its own is needed because SIGKILL cannot be caught: no destructor or rollback
  // runs, and the folder stays as a sudden end leaves it.
  platform::SpawnOptions opt;
  opt.argv = {TOLLVANE_UPDATE_INSTALL_KILL};
  opt.argv.insert(opt.argv.end(), args.begin(), args.end());
  opt.in = platform::Stdio::Null;
  auto r = platform::run(opt, std::chrono::seconds(60));
  EXPECT_TRUE(r) << r.error().message();
  // The helper exits normally when its point never comes. That gives false here, so a misspelt
  // point fails the test instead of passing without a kill.
  return r && r->status.signal == SIGKILL;
}

// The order of a directory listing is unspecified, so callers compare the result only with an
// empty list or a single name.
std::vector<std::string> stagingLeft(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with(".update-")) out.push_back(e.path().filename().string());
  return out;
}

TEST_F(UpdateInstall, AKillAtAnyPointOfTheReplaceLeavesOneWholePairAfterTheNextStart) {
  // The update brings a third file, so that undoing also removes a file.
  const auto pkg =
      package({TarSpec::File("tollvane-sidecar", "new sidecar"), TarSpec::File("tollvane-helper", "new helper"),
               TarSpec::File("tollvane_connect", "new app")});
  // Taken from the folder SetUp made. Each round below rebuilds the same two files, so the
  // snapshot stays right for every case.
  const std::map<std::string, std::string> oldPair = testsupport::snapshotFolder(layout.dir);
  const std::map<std::string, std::string> newPair = {
      {"tollvane_connect", "new app"}, {"tollvane-sidecar", "new sidecar"}, {"tollvane-helper", "new helper"}};
  // The renames go sidecar, helper, app: the app's (the third) makes the
  // pair new.
  struct Case {
    std::string point;
    bool becomesNew;
  };
  // The outcome turns between "rename:3" and "renamed:3". At "renamed:2" the sidecar and helper
  // are new but the app is old, so the recovery restores the old sidecar and deletes the helper.
  // At "renamed:3" all three are new and only the leftovers have to go.
  const std::vector<Case> cases = {
      {"staged", false},   {"journal written", false}, {"rename:1", false}, {"renamed:1", false},
      {"rename:2", false}, {"renamed:2", false},       {"rename:3", false}, {"renamed:3", true},
      {"replaced", true},  {"journal removed", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.point);
    // Starts each case afresh, as the one before may have ended with the new pair. The package
    // lies outside this folder and survives.
    fs::remove_all(layout.dir);
    fs::create_directories(layout.dir);
    ASSERT_FALSE(base::writeFileAtomic(layout.dir / "tollvane_connect", "old app", {.mode = 0755}));
    ASSERT_FALSE(base::writeFileAtomic(layout.dir / "tollvane-sidecar", "old sidecar", {.mode = 0755}));
    ASSERT_TRUE(runKilled({"install", layout.dir.string(), layout.app, pkg.string(), c.point}));
    // Holds for "journal removed" too: the journal goes before its staging folder, so the recovery
    // still has something to clear there.
    ASSERT_FALSE(stagingLeft(layout.dir).empty()) << "the kill left the replace behind";
    // The next start.
    auto err = recover_interrupted_update(layout);
    EXPECT_FALSE(err) << err.message();
    EXPECT_EQ(testsupport::snapshotFolder(layout.dir), c.becomesNew ? newPair : oldPair);
    EXPECT_TRUE(stagingLeft(layout.dir).empty());
  }
}

TEST_F(UpdateInstall, AKillWhileTheStartMendsTheReplaceIsMendedByTheStartAfter) {
  const auto pkg =
      package({TarSpec::File("tollvane-sidecar", "new sidecar"), TarSpec::File("tollvane-helper", "new helper"),
               TarSpec::File("tollvane_connect", "new app")});
  const auto oldPair = testsupport::snapshotFolder(layout.dir);
  // Killed after two renames: the start removes the new helper and puts the
  // old sidecar back (its one rename), and is killed itself on the way.
  for (const std::string point : {"rename:1", "renamed:1", "journal removed"}) {
    SCOPED_TRACE(point);
    fs::remove_all(layout.dir);
    fs::create_directories(layout.dir);
    ASSERT_FALSE(base::writeFileAtomic(layout.dir / "tollvane_connect", "old app", {.mode = 0755}));
    ASSERT_FALSE(base::writeFileAtomic(layout.dir / "tollvane-sidecar", "old sidecar", {.mode = 0755}));
    // Leaves a new sidecar, a new helper and the old app, a state the recovery has to undo.
    ASSERT_TRUE(runKilled({"install", layout.dir.string(), layout.app, pkg.string(), "renamed:2"}));
    // The helper counts renames from 1 in each process, so "rename:1" here means the recovery's
    // own first rename and not the install's.
    ASSERT_TRUE(runKilled({"recover", layout.dir.string(), layout.app, point}));
    auto err = recover_interrupted_update(layout);
    EXPECT_FALSE(err) << err.message();
    // The result is the old pair for every point, since the app was never renamed. The recovery
    // must therefore bear being repeated: after "renamed:1" the old sidecar is already back when
    // the last run begins.
    EXPECT_EQ(testsupport::snapshotFolder(layout.dir), oldPair);
    EXPECT_TRUE(stagingLeft(layout.dir).empty());
  }
}

TEST_F(UpdateInstall, TheStartLeavesALiveInstallAloneAndRemovesWhatTheGoneLeft) {
  // A staging folder of this (running) process is another instance's
  // replace in progress; one of a process that has gone, or of an older
  // build's naming, is a leftover.
  const fs::path live = layout.dir / (".update-" + update_owner_tag() + "-1");
  // The number is above the highest process id Linux gives out (4194304), so no running process
  // can match it.
  const fs::path gone = layout.dir / ".update-999999999-1-2";
  const fs::path older = layout.dir / ".update-4242";
  // The inner folder makes each one non-empty, so removing a leftover has to be recursive.
  for (const auto& d : {live, gone, older}) fs::create_directories(d / "new");
  ASSERT_FALSE(base::writeFileAtomic(gone / "journal", "{\"app\":", {}));  // cut short: nothing was renamed
  ASSERT_FALSE(recover_interrupted_update(layout));
  EXPECT_EQ(stagingLeft(layout.dir), std::vector<std::string>{live.filename().string()});
  EXPECT_EQ(testsupport::readText(layout.dir / "tollvane_connect"), "old app");

  // Download folders likewise, and nothing else of the temporary folder.
  const fs::path downloads = tmp / "downloads";
  const fs::path mine = downloads / ("tollvane-connect-update-" + update_owner_tag() + "-7");
  // In turn: a folder of a process that has gone, one with the older short name, and one with an
  // unrelated name that has to stay.
  for (const auto& d : {mine, downloads / "tollvane-connect-update-999999999-1-7",
                        downloads / "tollvane-connect-update-12", downloads / "other"})
    fs::create_directories(d);
  ASSERT_FALSE(base::writeFileAtomic(downloads / "tollvane-connect-update-999999999-1-7" / "update-package", "x", {}));
  // The name looks like a leftover, but it is a link to the install folder. It must be neither
  // followed nor removed, as following it would delete the installed app.
  fs::create_directory_symlink(tmp / "install", downloads / "tollvane-connect-update-999999999-1-8");
  remove_abandoned_update_downloads(downloads);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(downloads)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{mine.filename().string(), "other", "tollvane-connect-update-999999999-1-8"}));
  EXPECT_EQ(testsupport::readText(layout.dir / "tollvane_connect"), "old app");  // the link's target stays
}

// The recovery renames and deletes files by the names in this record, so a record in doubt is
// refused as a whole.
TEST(ReplaceJournal, ReadsOnlyItsOwnRecordWithPlainNames) {
  // had_old is false for a file the update brings anew; undoing then means deleting it, as there
  // is no old one to put back.
  ReplaceJournal j{"tollvane_connect",
                   {{"tollvane-sidecar", true}, {"tollvane-helper", false}, {"tollvane_connect", true}}};
  auto back = parse_replace_journal(replace_journal_json(j));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->app, j.app);
  ASSERT_EQ(back->files.size(), 3u);
  EXPECT_EQ(back->files[1].name, "tollvane-helper");
  EXPECT_FALSE(back->files[1].had_old);
  // In order: an unknown key, a path leading upwards, a backslash in a name, a list without the
  // app, a name given twice, a number for a boolean, a missing closing brace and empty text. The
  // second and third also list the app, so only the bad name can cause the refusal.
  for (const char* bad : {
           R"({"app":"a","files":[{"name":"a","had_old":true}],"x":1})",
           R"({"app":"a","files":[{"name":"../a","had_old":true},{"name":"a","had_old":true}]})",
           R"({"app":"a","files":[{"name":"b\\c","had_old":true},{"name":"a","had_old":true}]})",
           R"({"app":"a","files":[{"name":"b","had_old":true}]})",
           R"({"app":"a","files":[{"name":"a","had_old":true},{"name":"a","had_old":true}]})",
           R"({"app":"a","files":[{"name":"a","had_old":1}]})",
           R"({"app":"a","files":[{"name":"a","had_old":true}])",
           "",
       })
    EXPECT_FALSE(parse_replace_journal(bad)) << bad;
}

}  // namespace
}  // namespace tollvane::desktop
