#include "cli/internal/tools/gemini.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/tools/tools_test_util.h"
#include "tests/tools/writers_golden.h"

namespace tollvane::tools {
namespace {

using namespace tollvane::tools::testing;
using testsupport::TempHome;

class GeminiTest : public ::testing::Test {
 protected:
  fs::path base() const { return home_.home() / "system" / "settings.json"; }
  fs::path overlay() const { return home_.configDir() / "gemini" / "system-settings.json"; }
  base::Result<EnvMap> prepareWith(const std::optional<std::string>& text) {
    if (text) writeText(base(), *text);
    return prepareGemini(kGoldenBase, kGoldenKey, launchReading(base()));
  }
  // A launch on the test's folder whose machine settings are at `settings`.
  LaunchEnv launchReading(const fs::path& settings) const {
    return launchEnvOf({{"GEMINI_CLI_SYSTEM_SETTINGS_PATH", settings.string()}}, config::Store(home_.configDir()));
  }
  TempHome home_;
};

TEST_F(GeminiTest, WithoutSystemSettingsTheOverlayOnlySelectsTheAPIKey) {
  auto env = prepareWith(std::nullopt);
  ASSERT_TRUE(env.ok()) << env.error().message();
  EXPECT_EQ(*env, (EnvMap{{"GEMINI_CLI_SYSTEM_SETTINGS_PATH", overlay().string()}}));
  expectGolden("gemini/system-settings-fresh.json", readText(overlay()));
  EXPECT_EQ(fileMode(overlay()), 0600u);
  EXPECT_EQ(fileMode(overlay().parent_path()), 0700u);
  EXPECT_EQ(readText(overlay()).find(kGoldenKey), std::string::npos);
}

TEST_F(GeminiTest, MachineSettingsAreKeptAndSortedWithTheAuthTypeOverridden) {
  auto env = prepareWith(R"({"ui":{"theme":"Dark"},"security":{"folderTrust":{"enabled":true},
      "auth":{"selectedType":"oauth-personal","enforcedType":null}},"general":{"vimMode":true,"n":1.5,"big":272000},
      "html":"<a & b>"})");
  ASSERT_TRUE(env.ok()) << env.error().message();
  expectGolden("gemini/system-settings-merged.json", readText(overlay()));

  // Pointing at the overlay of an earlier launch writes the same text again.
  const std::string first = readText(overlay());
  ASSERT_TRUE(prepareGemini(kGoldenBase, kGoldenKey, launchReading(overlay())).ok());
  EXPECT_EQ(readText(overlay()), first);
}

struct BadSettingsCase {
  const char* text;
  std::string want;  // full message, or a prefix ending in ": "
};

TEST_F(GeminiTest, RefusesSettingsThatCannotHoldTheAuthType) {
  for (const BadSettingsCase& c : std::vector<BadSettingsCase>{
           {R"({"security":"strict"})", "Gemini system setting \"security\" must be an object"},
           {R"({"security":{"auth":3}})", "Gemini system setting \"auth\" must be an object"},
           {R"([1,2])", "parse Gemini system settings " + base().string() + ": "},
           {R"({"a":)", "parse Gemini system settings " + base().string() + ": "},
       }) {
    SCOPED_TRACE(c.text);
    auto env = prepareWith(std::string(c.text));
    ASSERT_FALSE(env.ok());
    EXPECT_EQ(env.error().message().substr(0, c.want.size()), c.want);
  }
  EXPECT_FALSE(fs::exists(overlay())) << "a refused launch writes nothing";
}

TEST_F(GeminiTest, NullSecurityAndNullFileGetFreshObjects) {
  ASSERT_TRUE(prepareWith(R"({"security":null,"x":1})").ok());
  EXPECT_EQ(readText(overlay()),
            "{\n  \"security\": {\n    \"auth\": {\n      \"selectedType\": \"gemini-api-key\"\n    }\n  },\n  \"x\": "
            "1\n}\n");
  ASSERT_TRUE(prepareWith("null").ok());
  expectGolden("gemini/system-settings-fresh.json", readText(overlay()));
}

TEST(GeminiSystemSettingsPath, PlatformTable) {
  struct Case {
    const char* name;
    bool windows;
    std::map<std::string, std::string> env;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {"explicit path wins on Windows",
            true,
            {{"GEMINI_CLI_SYSTEM_SETTINGS_PATH", "D:\\g.json"}, {"ProgramData", "E:\\PD"}},
            "D:\\g.json"},
           {"ProgramData", true, {{"ProgramData", "E:\\PD"}}, "E:\\PD\\gemini-cli\\settings.json"},
           {"empty variables fall back",
            true,
            {{"GEMINI_CLI_SYSTEM_SETTINGS_PATH", ""}, {"ProgramData", ""}},
            "C:\\ProgramData\\gemini-cli\\settings.json"},
           {"explicit path wins on Linux", false, {{"GEMINI_CLI_SYSTEM_SETTINGS_PATH", "/opt/g.json"}}, "/opt/g.json"},
           {"Linux default ignores ProgramData", false, {{"ProgramData", "E:\\PD"}}, "/etc/gemini-cli/settings.json"},
       }) {
    SCOPED_TRACE(c.name);
    auto reader = [&](const std::string& name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(geminiSystemSettingsPathFor(c.windows, reader).string(), c.want);
  }
}

}  // namespace
}  // namespace tollvane::tools
