/*
 * Checks the record that saves starting npm to learn its global prefix. A fake npm writes a line
 * to a file at each start and prints a fixed prefix, so the tests tell a recalled answer from a
 * new one by counting lines. The record lies in the configuration folder and is reused while the
 * things the answer depends on stay the same: the npm found, PATH, HOME, npm's settings variables,
 * its npmrc files and node. The tests change one of these, spoil the record, fill it beyond its
 * limit, let npm fail, or reach it through a program search.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "base/json.h"
#include "cli/internal/tools/npm_prefix.h"
#include "cli/internal/tools/search.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tools_test_util.h"

namespace tollvane::tools {
namespace fs = std::filesystem;
namespace {

using testutil::slurp;
using testutil::writeScript;

// A machine with a fake npm laid out as npm installs itself (bin/npm a link
// to <package>/bin/npm-cli.js, whose folder holds the builtin npmrc), which
// counts its starts and names a prefix; and a launch on a home whose
// configuration folder keeps the answer.
struct NpmMachine {
  testsupport::TempHome home;
  testsupport::TempDir root;
  // These paths are built from root, so root has to be declared before them. The early folder
  // comes first on PATH and starts out without an npm, which lets a case put another one in front
  // of bin.
  fs::path bin = root / "bin", early = root / "early", package = root / "npm-package";
  fs::path prefix = root / "prefix", asked = root / "asked";
  std::map<std::string, std::string> vars;

  NpmMachine() {
    // The folder has to exist beforehand: the record is not kept when it is missing, and then npm
    // would be asked at each call.
    fs::create_directories(home.configDir());
    fs::create_directories(early);
    fs::create_directories(bin);
    writeNpm(package / "bin", prefix);
    fs::create_symlink(package / "bin" / "npm-cli.js", bin / "npm");
    vars = {{"HOME", home.home().string()}, {"PATH", early.string() + ":" + bin.string()}};
  }
  // The script adds its line before it prints the answer, so the start is counted whatever becomes
  // of the output.
  fs::path writeNpm(const fs::path& dir, const fs::path& answer) const {
    return writeScript(dir, "npm-cli.js", "echo asked >>'" + asked.string() + "'; echo '" + answer.string() + "'");
  }
  // Built anew from vars at each call, so a change a test makes to vars counts from the next
  // question on.
  LaunchEnv launch() const { return launchEnvOf(vars, home.store()); }
  std::string ask() const { return npmGlobalPrefix(launch()); }
  int asks() const {
    const std::string s = slurp(asked);
    return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
  }
  fs::path record() const { return home.configDir() / kNpmPrefixRecord; }
};

// A file's modification time moved on, as an edit a second later would.
void touchLater(const fs::path& p) { fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(2)); }

void writeText(const fs::path& p, const std::string& text) {
  // Some npmrc files go into folders that do not exist yet, such as etc under the prefix.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// The fake npm names the same prefix before and after the change, so the answer cannot show
// whether it was asked again; the number of starts does. With a change that matters the count runs
// 1, 1, 2, 2 over the four questions, and with none it stays at 1.
TEST(NpmPrefixRecord, AChangeOfWhatTheAnswerDependsOnAsksNpmAgain) {
  struct Case {
    std::string name;
    std::function<void(NpmMachine&)> before;  // the machine as the first answer finds it
    std::function<void(NpmMachine&)> change;
    bool asksAgain;
  };
  const auto nothing = [](NpmMachine&) {};
  const Case cases[] = {
      {"nothing changed", nothing, nothing, false},
      {"npm rewritten", nothing, [](NpmMachine& m) { touchLater(m.package / "bin" / "npm-cli.js"); }, true},
      {"another npm earlier on the same PATH", nothing,
       [](NpmMachine& m) { fs::rename(m.writeNpm(m.early, m.prefix), m.early / "npm"); }, true},
      {"PATH changed", nothing, [](NpmMachine& m) { m.vars["PATH"] += ":/nowhere"; }, true},
      {"HOME changed", nothing, [](NpmMachine& m) { m.vars["HOME"] = (m.root / "other-home").string(); }, true},
      {"npm_config_prefix set", nothing, [](NpmMachine& m) { m.vars["npm_config_prefix"] = "/p"; }, true},
      {"NPM_CONFIG_PREFIX changed", [](NpmMachine& m) { m.vars["NPM_CONFIG_PREFIX"] = "/p"; },
       [](NpmMachine& m) { m.vars["NPM_CONFIG_PREFIX"] = "/q"; }, true},
      {"PREFIX set", nothing, [](NpmMachine& m) { m.vars["PREFIX"] = "/p"; }, true},
      {"~/.npmrc appears", nothing, [](NpmMachine& m) { writeText(m.home.home() / ".npmrc", "prefix=/p\n"); }, true},
      {"~/.npmrc edited", [](NpmMachine& m) { writeText(m.home.home() / ".npmrc", "color=false\n"); },
       [](NpmMachine& m) { touchLater(m.home.home() / ".npmrc"); }, true},
      {"~/.npmrc removed", [](NpmMachine& m) { writeText(m.home.home() / ".npmrc", "color=false\n"); },
       [](NpmMachine& m) { fs::remove(m.home.home() / ".npmrc"); }, true},
      {"the userconfig npmrc appears",
       [](NpmMachine& m) { m.vars["NPM_CONFIG_USERCONFIG"] = (m.root / "user.npmrc").string(); },
       [](NpmMachine& m) { writeText(m.root / "user.npmrc", "prefix=/p\n"); }, true},
      {"the globalconfig npmrc edited",
       [](NpmMachine& m) {
         // The variable is set before the first question, so the later edit alone makes the
         // difference. That edit grows the file from 10 to 15 bytes, which shows even if both
         // writes get the same modification time.
         m.vars["npm_config_globalconfig"] = (m.root / "global.npmrc").string();
         writeText(m.root / "global.npmrc", "prefix=/p\n");
       },
       [](NpmMachine& m) { writeText(m.root / "global.npmrc", "prefix=/longer\n"); }, true},
      {"the global npmrc under the prefix appears", nothing,
       [](NpmMachine& m) { writeText(m.prefix / "etc" / "npmrc", "prefix=/p\n"); }, true},
      {"npm's builtin npmrc appears", nothing, [](NpmMachine& m) { writeText(m.package / "npmrc", "prefix=/p\n"); },
       true},
      {"node appears on PATH", nothing, [](NpmMachine& m) { writeScript(m.bin, "node", "exit 0"); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new machine for each case, so no record or count carries over.
    NpmMachine m;
    c.before(m);
    EXPECT_EQ(m.ask(), m.prefix.string());
    EXPECT_EQ(m.asks(), 1);
    EXPECT_EQ(m.ask(), m.prefix.string()) << "recalled";
    EXPECT_EQ(m.asks(), 1) << "an unchanged machine does not start npm";
    c.change(m);
    EXPECT_EQ(m.ask(), m.prefix.string());
    EXPECT_EQ(m.asks(), c.asksAgain ? 2 : 1);
    EXPECT_EQ(m.ask(), m.prefix.string());
    EXPECT_EQ(m.asks(), c.asksAgain ? 2 : 1) << "the new answer is recalled in turn";
  }
}

// Whatever is where the record should be, npm is asked as if there were no
// record, and the answer is right.
TEST(NpmPrefixRecord, AnUnusableRecordIsOnlyAQuestionMore) {
  // In the NUL case the explicit length 15 keeps the byte after the 14 characters of JSON, which a
  // plain C string would drop. The folder is the one case without a record afterwards: it is not
  // empty, so a file cannot take its place, and npm is asked both times.
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> spoil;
    bool recordedAfter;  // a good record takes its place
  } cases[] = {
      {"not JSON", [](const fs::path& p) { writeText(p, "{\"entries\": [{\"key\""); }, true},
      {"another shape", [](const fs::path& p) { writeText(p, "[1, 2, 3]"); }, true},
      {"entries of the wrong types",
       [](const fs::path& p) { writeText(p, R"({"entries":[1,{"key":2,"prefix":"/x","global_npmrc":"absent"}]})"); },
       true},
      {"a NUL byte", [](const fs::path& p) { writeText(p, std::string("{\"entries\":[]}\0", 15)); }, true},
      {"too large", [](const fs::path& p) { writeText(p, std::string(1 << 20, ' ')); }, true},
      {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }, false},
      {"unreadable",
       [](const fs::path& p) {
         // The content is valid JSON without entries. A root user can read the file in spite of
         // its mode, finds no answer in it, and so npm is asked either way.
         writeText(p, "{}");
         fs::permissions(p, fs::perms::none);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NpmMachine m;
    c.spoil(m.record());
    EXPECT_EQ(m.ask(), m.prefix.string());
    EXPECT_EQ(m.asks(), 1);
    EXPECT_EQ(m.ask(), m.prefix.string());
    EXPECT_EQ(m.asks(), c.recordedAfter ? 1 : 2);
  }
}

// The record is the user's alone, keeps a handful of answers, and holds a
// digest of the key rather than the variables it was made of.
TEST(NpmPrefixRecord, TheRecordIsOwnerOnlyBoundedAndHoldsNoVariables) {
  NpmMachine m;
  // The text must be one that could reach the file through this variable alone; npm's answer,
  // which is recorded, does not contain it.
  m.vars["NPM_CONFIG_PREFIX"] = "/secret-looking-prefix-setting";
  ASSERT_EQ(m.ask(), m.prefix.string());
  struct stat st {};
  ASSERT_EQ(::stat(m.record().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(slurp(m.record()).find("secret-looking"), std::string::npos) << "only a digest of the key is kept";

  // PATH grows at each turn, so each question has a key not seen before: 1 start above and 20 here
  // make 21.
  for (int i = 0; i < 20; ++i) {
    m.vars["PATH"] += ":/nowhere" + std::to_string(i);
    ASSERT_EQ(m.ask(), m.prefix.string());
  }
  EXPECT_EQ(m.asks(), 21);
  auto doc = base::parseJSON(slurp(m.record()));
  ASSERT_TRUE(doc.ok());
  // Of 21 answers 8 remain. The question after this repeats the last key and must not raise the
  // count, so it is older answers that give way.
  EXPECT_EQ((*doc)["entries"].size(), 8u) << "a handful of the latest answers";
  EXPECT_EQ(m.ask(), m.prefix.string());
  EXPECT_EQ(m.asks(), 21) << "the latest answer is kept";
}

TEST(NpmPrefixRecord, AFailedQuestionIsNotRecorded) {
  NpmMachine m;
  // Still counts its starts but exits with 3. A failure gives an empty prefix, and recording that
  // would hide a repaired npm from later launches.
  writeScript(m.package / "bin", "npm-cli.js", "echo asked >>'" + m.asked.string() + "'; exit 3");
  EXPECT_EQ(m.ask(), "");
  EXPECT_EQ(m.ask(), "");
  EXPECT_EQ(m.asks(), 2);
  EXPECT_FALSE(fs::exists(m.record()));
}

TEST(NpmPrefixRecord, WithoutAConfigurationFolderNpmIsAskedEachTime) {
  NpmMachine m;
  // Takes away the folder that the constructor made.
  fs::remove_all(m.home.configDir());
  EXPECT_EQ(m.ask(), m.prefix.string());
  EXPECT_EQ(m.ask(), m.prefix.string());
  EXPECT_EQ(m.asks(), 2);
  EXPECT_FALSE(fs::exists(m.home.configDir())) << "a cache never creates the folder";
}

// A search records npm's answer, which a later run (a process without this
// one's memo) recalls without starting npm.
TEST(NpmPrefixRecord, ASearchRecordsTheAnswerForTheNextRun) {
  NpmMachine m;
  // The program lies under npm's prefix and not in a folder on PATH, so the search finds it by
  // asking npm.
  const fs::path codex = writeScript(m.prefix / "bin", "codex", "exit 0");
  auto found = ResolveExec(Find("codex"), m.launch());
  ASSERT_TRUE(found.ok()) << found.error().message();
  EXPECT_EQ(*found, codex.string());
  EXPECT_EQ(m.asks(), 1);
  EXPECT_TRUE(fs::exists(m.record()));
  EXPECT_EQ(m.ask(), m.prefix.string());
  EXPECT_EQ(m.asks(), 1);
}

}  // namespace
}  // namespace tollvane::tools
