#include "sdk/sanitizer/file_config.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/sdk/sanitizer_fixture.h"
#include "tests/support/file_snapshot.h"
#include "tests/support/temp_dir.h"

namespace tollvane::sanitizer {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names(const Detectors& ds) {
  std::vector<std::string> out;
  for (const auto& d : ds) out.push_back(d->Name());
  return out;
}

class SanitizerConfigTest : public ::testing::Test {
 protected:
  fs::path path() const { return home_.configDir() / "sanitizer.json"; }
  void write(const std::string& text) {
    fs::create_directories(path().parent_path());
    std::ofstream(path(), std::ios::binary) << text;
  }
  testsupport::ProcessHome home_;
};

TEST_F(SanitizerConfigTest, MissingFileIsTheDefault) {
  auto cfg = LoadFileConfig(home_.configDir());
  ASSERT_TRUE(cfg.ok()) << cfg.error().message();
  EXPECT_EQ(*cfg, FileConfig{});
  EXPECT_EQ(ConfigPath(home_.configDir()), path());
}

TEST_F(SanitizerConfigTest, SaveWritesOwnerOnlyIndentedRecordAndLoadReadsItBack) {
  FileConfig cfg{.Disabled = {"groq_key"}, .CustomPatterns = {{"ticket", "TK-[0-9]+"}}, .Enabled = {"chinese_id"}};
  ASSERT_FALSE(SaveFileConfig(cfg, home_.configDir()));
  EXPECT_EQ(
      testsupport::readText(path()),
      "{\n  \"disabled\": [\n    \"groq_key\"\n  ],\n  \"custom_patterns\": [\n    {\n      \"Name\": \"ticket\",\n"
      "      \"Regex\": \"TK-[0-9]+\"\n    }\n  ],\n  \"enabled\": [\n    \"chinese_id\"\n  ]\n}");
  struct stat st {};
  ASSERT_EQ(::stat(path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(path().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(*LoadFileConfig(home_.configDir()), cfg);
  for (const auto& e : fs::directory_iterator(path().parent_path()))
    EXPECT_EQ(e.path().filename(), "sanitizer.json") << "no temporary file is left behind";
}

TEST_F(SanitizerConfigTest, EmptyListsAreLeftOut) {
  ASSERT_FALSE(SaveFileConfig(FileConfig{}, home_.configDir()));
  EXPECT_EQ(testsupport::readText(path()), "{}");
}

TEST_F(SanitizerConfigTest, KeysMatchInAnyCaseAndNullListsAreEmpty) {
  write(R"({"DISABLED":["openai_key"],"Custom_Patterns":[{"name":"a","REGEX":"x+"}],"enabled":null,"other":1})");
  auto cfg = LoadFileConfig(home_.configDir());
  ASSERT_TRUE(cfg.ok()) << cfg.error().message();
  EXPECT_EQ(cfg->Disabled, std::vector<std::string>{"openai_key"});
  EXPECT_EQ(cfg->CustomPatterns, (std::vector<UserPattern>{{"a", "x+"}}));
  EXPECT_TRUE(cfg->Enabled.empty());
}

TEST_F(SanitizerConfigTest, CorruptFileIsAnErrorNamingItAndStaysUntouched) {
  for (const std::string text :
       {"{not json", "[1,2]", R"({"disabled":"groq_key"})", R"({"custom_patterns":[{"Name":3}]})"}) {
    write(text);
    auto cfg = LoadFileConfig(home_.configDir());
    ASSERT_FALSE(cfg.ok()) << text;
    EXPECT_EQ(cfg.error().message().rfind("parse sanitizer config " + path().string() + ": ", 0), 0u)
        << cfg.error().message();
    EXPECT_EQ(testsupport::readText(path()), text);
  }
}

TEST_F(SanitizerConfigTest, UnreadableFileIsAReadError) {
  fs::create_directories(path());  // a folder where the file should be
  auto cfg = LoadFileConfig(home_.configDir());
  ASSERT_FALSE(cfg.ok());
  EXPECT_EQ(cfg.error().message().rfind("read sanitizer config: ", 0), 0u) << cfg.error().message();
}

TEST(BuildDetectors, WhichDetectorsAreOn) {
  const auto& all = AllBuiltinNames();
  const std::vector<std::string> builtins(all.begin(), all.begin() + 11);
  auto without = [&](const std::string& n) {
    auto v = builtins;
    v.erase(std::find(v.begin(), v.end(), n));
    return v;
  };
  auto plus = [&](std::vector<std::string> v, std::initializer_list<std::string> more) {
    v.insert(v.end(), more);
    return v;
  };
  struct Case {
    const char* what;
    FileConfig cfg;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"defaults", {}, builtins},
      {"one disabled", {.Disabled = {"groq_key"}}, without("groq_key")},
      {"names are case sensitive", {.Disabled = {"GROQ_KEY"}}, builtins},
      {"opt-in enabled", {.Enabled = {"chinese_id"}}, plus(builtins, {"chinese_id"})},
      {"both opt-in",
       {.Enabled = {"chinese_id", "luhn_credit_card"}},
       plus(builtins, {"luhn_credit_card", "chinese_id"})},
      {"enabled and disabled is off", {.Disabled = {"luhn_credit_card"}, .Enabled = {"luhn_credit_card"}}, builtins},
      {"enabled has no effect on built-ins", {.Disabled = {"groq_key"}, .Enabled = {"groq_key"}}, without("groq_key")},
      {"all disabled", {.Disabled = builtins}, {}},
      {"custom never disabled, empty name derived, bad pattern dropped",
       {.Disabled = plus(builtins, {"mine"}), .CustomPatterns = {{"mine", "m+"}, {"", R"(\d+X)"}, {"bad", "(x"}}},
       {"mine", "custom__d+x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(c.cfg.BuildDetectors()), c.want) << c.what;
  EXPECT_EQ(names(BuildDetectors(nullptr)), builtins);
}

TEST(BuildDetectors, AllDisabledReplacesNothing) {
  FileConfig cfg{.Disabled = std::vector<std::string>(AllBuiltinNames().begin(), AllBuiltinNames().begin() + 11)};
  EXPECT_TRUE(Scan("sk-ant-" + std::string(30, 'a'), cfg.BuildDetectors()).empty());
}

TEST(BuildDetectors, DisabledAnthropicKeyIsStillFoundAsOpenAI) {
  FileConfig cfg{.Disabled = {"anthropic_key"}};
  auto ms = Scan("sk-ant-" + std::string(30, 'a'), cfg.BuildDetectors());
  ASSERT_EQ(ms.size(), 1u);
  EXPECT_EQ(ms[0].DetectorName, "openai_key");
}

TEST(BuildDetectors, RefusedPatternsAreReportedToTheCaller) {
  FileConfig cfg{.CustomPatterns = {{"ok", "a+"}, {"broken", "(x"}}};
  std::vector<base::Error> refused;
  EXPECT_EQ(names(cfg.BuildDetectors(&refused)).back(), "ok");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].message(), "custom pattern \"broken\": error parsing regexp: missing ): (x");
}

}  // namespace
}  // namespace tollvane::sanitizer
