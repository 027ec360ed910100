#include <gtest/gtest.h>

#include <cerrno>
#include <map>

#include "base/fs.h"
#include "desktop/src/update/install.h"
#include "tests/support/file_snapshot.h"
#include "tests/support/tar_writer.h"
#include "tests/support/temp_dir.h"

namespace tollvane::desktop {
namespace {

namespace fs = std::filesystem;
using testsupport::TarSpec;

class UpdateInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    layout.dir = tmp / "install";
    fs::create_directories(layout.dir);
    ASSERT_FALSE(base::writeFileAtomic(layout.dir / "tollvane_connect", "old app", {.mode = 0755}));
    ASSERT_FALSE(base::writeFileAtomic(layout.dir / "tollvane-sidecar", "old sidecar", {.mode = 0755}));
    ASSERT_FALSE(base::writeFileAtomic(tmp / "outside", "outside", {}));
  }
  fs::path package(const std::vector<TarSpec>& entries) {
    const fs::path p = tmp / "package.tar.gz";
    EXPECT_FALSE(base::writeFileAtomic(p, testsupport::makeTarGz(entries), {}));
    return p;
  }
  testsupport::TempDir tmp;
  InstallLayout layout;
};

TEST_F(UpdateInstall, ReplacesTheAppAndItsSidecarTogether) {
  auto installer = platformUpdateInstaller(layout);
  auto err = installer->install(package({{"./", "", TarSpec::Kind::Directory},
                                         TarSpec::File("./tollvane_connect", "new app"),
                                         TarSpec::File("tollvane-sidecar", "new sidecar")}));
  ASSERT_FALSE(err) << err.message();
  const std::map<std::string, std::string> want = {{"tollvane_connect", "new app"},
                                                   {"tollvane-sidecar", "new sidecar"}};
  EXPECT_EQ(testsupport::snapshotFolder(layout.dir), want);  // no staging folder left behind
  EXPECT_EQ(fs::status(layout.dir / "tollvane_connect").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}

TEST_F(UpdateInstall, AnEntryThatWouldLeaveTheFolderRefusesTheWholeUpdate) {
  const auto app = TarSpec::File("tollvane_connect", "new app");
  const auto sidecar = TarSpec::File("tollvane-sidecar", "new sidecar");
  struct Case {
    std::string name;
    TarSpec bad;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"absolute", TarSpec::File(tmp.path().string() + "/outside", "x"), "lies outside the install folder"},
      {"dot-dot", TarSpec::File("../outside", "x"), "lies outside the install folder"},
      {"dot-dot inside", TarSpec::File("./a/../../outside", "x"), "lies outside the install folder"},
      {"symbolic link", {"tollvane-helper", "", TarSpec::Kind::SymLink, "../outside"}, "is a link"},
      {"hard link", {"again", "", TarSpec::Kind::HardLink, "tollvane_connect"}, "is a link"},
      {"sub-folder", TarSpec::File("lib/x.so", "x"), "is not a file of the install folder itself"},
      {"folder", {"lib/", "", TarSpec::Kind::Directory}, "is not a regular file"},
      {"twice", TarSpec::File("./tollvane_connect", "other"), "appears twice"},
  };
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

TEST_F(UpdateInstall, APackageWithoutThePairOrUnreadableIsRefused) {
  const auto before = testsupport::snapshotFolder(layout.dir);
  struct Case {
    std::string name, bytes, error;
  };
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
    auto real = ops.rename;
    ops.rename = [&](const fs::path& from, const fs::path& to) {
      if (++calls == c.failingRename) return std::error_code(c.error, std::generic_category());
      return real(from, to);
    };
    auto err = platformUpdateInstaller(layout, ops)
                   ->install(package({TarSpec::File("tollvane_connect", "new app"),
                                      TarSpec::File("tollvane-sidecar", "new sidecar")}));
    ASSERT_TRUE(err);
    EXPECT_NE(err.message().find(c.text), std::string::npos) << err.message();
    EXPECT_NE(err.message().find("the previous version was restored"), std::string::npos) << err.message();
    EXPECT_EQ(testsupport::snapshotFolder(layout.dir), before) << err.message();
  }
}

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

}  // namespace
}  // namespace tollvane::desktop
