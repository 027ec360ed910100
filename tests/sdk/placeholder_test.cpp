#include "sdk/sanitizer/placeholder.h"

#include <re2/re2.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/crypto.h"
#include "tests/sdk/sanitizer_fixture.h"
#include "tests/support/file_snapshot.h"
#include "tests/support/temp_dir.h"

namespace tollvane::sanitizer {
namespace {

namespace fs = std::filesystem;

TEST(Placeholder, TokenIsTheFirstHalfOfTheHMACInLowerHex) {
  const std::string key(32, '\x01');
  const std::string token = deriveToken(key, "sk-secret");
  EXPECT_EQ(token, base::hmacSha256Hex(key, "sk-secret").substr(0, 32));
  EXPECT_EQ(token.size(), kTokenLength);
  EXPECT_EQ(deriveToken(key, "sk-secret"), token) << "stable";
  EXPECT_NE(deriveToken(std::string(32, '\x02'), "sk-secret"), token) << "depends on the install key";
  const std::string ph = placeholderForToken(token);
  EXPECT_EQ(ph.size(), 56u);
  EXPECT_EQ(ph, "<<__TOLLVANE_SECRET_" + token + "__>>");
}

TEST(Placeholder, ExpressionFindsOnlyWholeLowerCaseForms) {
  const std::string t(32, 'a');
  struct Case {
    std::string text;
    bool found;
  };
  for (const auto& c : std::vector<Case>{{"x <<__TOLLVANE_SECRET_" + t + "__>> y", true},
                                         {"<<__TOLLVANE_SECRET_" + std::string(32, 'A') + "__>>", false},
                                         {"<<__TOLLVANE_SECRET_" + std::string(31, 'a') + "__>>", false},
                                         {"<<__TOLLVANE_SECRET_" + std::string(33, 'a') + "__>>", false},
                                         {"<<__TOLLVANE_SECRET_" + t + "__>", false}}) {
    std::string token;
    EXPECT_EQ(re2::RE2::PartialMatch(c.text, placeholderRe(), &token), c.found) << c.text;
    if (c.found) {
      EXPECT_EQ(token, t);
    }
  }
}

TEST(Placeholder, PartialAtTail) {
  const std::string p = "<<__TOLLVANE_SECRET_";
  const std::string h32(32, '0');
  struct Case {
    std::string text;
    std::int64_t want;
  };
  const std::vector<Case> cases = {
      {"", -1},
      {"hello <", 6},
      {"hello <<", 6},
      {"hello " + p.substr(0, 19), 6},
      {"hello " + p, 6},
      {"hello " + p + "0123abc", 6},
      {"hello " + p + h32, 6},
      {"hello " + p + h32 + "_", 6},
      {"hello " + p + h32 + "__>", 6},
      {"hello " + p + h32 + "__>>", -1},
      {"hello " + p + h32 + "__>> more", -1},
      {"hello " + p + "01g", -1},
      {"hello " + p + h32 + "0", -1},
      {"hello " + p + "ABC", -1},
      {"plain text", -1},
      {p + h32 + "__>>" + p + "12", 56},
  };
  for (const auto& c : cases) EXPECT_EQ(PartialAtTail(c.text), c.want) << c.text;
}

TEST(InstallKey, CreatedOnceOwnerOnlyAndReadBack) {
  testsupport::ProcessHome home;
  const fs::path path = home.configDir() / "sanitizer-key";
  EXPECT_EQ(installKeyPath(home.configDir()), path);
  const std::string key = loadOrCreateInstallKey(home.configDir());
  EXPECT_EQ(key.size(), 32u);
  EXPECT_EQ(testsupport::readText(path), key);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(loadOrCreateInstallKey(home.configDir()), key) << "a second run reads the same key";
}

TEST(InstallKey, ShortFileIsReplacedAndLongFileGivesItsFirst32Bytes) {
  testsupport::ProcessHome home;
  const fs::path path = home.configDir() / "sanitizer-key";
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << "short";
  const std::string key = loadOrCreateInstallKey(home.configDir());
  EXPECT_EQ(key.size(), 32u);
  EXPECT_EQ(testsupport::readText(path), key);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(32, 'k') << "trailing";
  EXPECT_EQ(loadOrCreateInstallKey(home.configDir()), std::string(32, 'k'));
}

TEST(InstallKey, SymbolicLinkIsNeitherReadNorReplaced) {
  testsupport::ProcessHome home;
  const fs::path path = home.configDir() / "sanitizer-key";
  fs::create_directories(path.parent_path());
  const fs::path target = home.home() / "elsewhere";
  std::ofstream(target, std::ios::binary) << std::string(40, 'z');
  fs::create_symlink(target, path);
  const std::string a = loadOrCreateInstallKey(home.configDir());
  EXPECT_NE(a, std::string(32, 'z'));
  EXPECT_NE(loadOrCreateInstallKey(home.configDir()), a) << "each process keeps a key of its own";
  EXPECT_TRUE(fs::is_symlink(path));
  EXPECT_EQ(testsupport::readText(target), std::string(40, 'z'));
}

}  // namespace
}  // namespace tollvane::sanitizer
