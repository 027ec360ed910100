#include "cli/internal/tools/grok.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/tools/tools_test_util.h"
#include "tests/tools/writers_golden.h"

namespace tollvane::tools {
namespace {

using namespace tollvane::tools::testing;
using testsupport::TempHome;

class GrokTest : public ::testing::Test {
 protected:
  fs::path grokHome() const { return home_.configDir() / "grok-home"; }
  fs::path config() const { return grokHome() / "config.toml"; }
  TempHome home_;
};

TEST_F(GrokTest, FreshHomeGetsOnlyAPIKeyAuthAndSecondLaunchWritesNothing) {
  auto env = prepareGrokWithModels(kGoldenBase, kGoldenKey, goldenModels(), homeEnv(home_));
  ASSERT_TRUE(env.ok()) << env.error().message();
  EXPECT_EQ(*env, (EnvMap{{"GROK_HOME", grokHome().string()}}));
  expectGolden("grok/config-fresh.toml", readText(config()));
  EXPECT_EQ(fileMode(config()), 0600u);
  EXPECT_EQ(fileMode(grokHome()), 0700u);

  auto before = fs::last_write_time(config());
  fs::last_write_time(config(), before - std::chrono::hours(1));
  auto stamped = fs::last_write_time(config());
  writeText(grokHome() / "auth.json", "{\"token\":\"oauth\"}");
  ASSERT_TRUE(prepareGrok(kGoldenBase, kGoldenKey, homeEnv(home_)).ok());
  EXPECT_EQ(fs::last_write_time(config()), stamped) << "an API-key config is left untouched";
  EXPECT_FALSE(fs::exists(grokHome() / "auth.json")) << "the OAuth cache goes on every launch";
}

TEST_F(GrokTest, OtherAuthMethodIsRewrittenKeepingOtherSettings) {
  writeText(config(),
            "# my settings\ntheme = \"dark\"\n[auth]\npreferred_method = \"oauth\"\nremember = true\n"
            "[model.\"my model\"]\ntemperature = 0.5\n[ui.colors]\naccent = [1, 2]\n");
  ASSERT_TRUE(prepareGrokWithModels(kGoldenBase, kGoldenKey, goldenModels(), homeEnv(home_)).ok());
  expectGolden("grok/config-rewritten.toml", readText(config()));
}

TEST_F(GrokTest, ModelOverridesOfLaunchModelsAreRefusedInByteOrder) {
  const std::string text = "[model.m1]\nx = 1\n[model.m0]\nx = 2\n[auth]\npreferred_method = \"oauth\"\n";
  writeText(config(), text);
  auto env = prepareGrokWithModels(kGoldenBase, kGoldenKey, {model("m0"), model("m1"), model("m2")}, homeEnv(home_));
  ASSERT_FALSE(env.ok());
  EXPECT_EQ(env.error().message(),
            "Grok config overrides Tollvane model routing for m0, m1; rename or remove the matching [model.*] entry");
  EXPECT_EQ(readText(config()), text) << "the check runs before any write";
  EXPECT_TRUE(prepareGrokWithModels(kGoldenBase, kGoldenKey, {}, homeEnv(home_)).ok())
      << "no launch models, nothing to refuse";
}

TEST_F(GrokTest, UnusableConfigsFail) {
  struct Case {
    const char* text;
    std::string wantPrefix;
  };
  for (const Case& c : std::vector<Case>{
           {"auth = \"oauth\"\n", "parse existing Grok config: auth must be a table"},
           {"[auth\n", "parse existing Grok config: "},
           {"[auth]\npreferred_method = \"api_key\"\n[mod\xc3\xa8le]\n",
            "parse existing Grok config: toml: line 3: a character outside ASCII may only stand in a string or "
            "comment"},
       }) {
    SCOPED_TRACE(c.text);
    writeText(config(), c.text);
    auto env = prepareGrok(kGoldenBase, kGoldenKey, homeEnv(home_));
    ASSERT_FALSE(env.ok());
    EXPECT_EQ(env.error().message().substr(0, c.wantPrefix.size()), c.wantPrefix);
    EXPECT_EQ(readText(config()), c.text);
  }
}

}  // namespace
}  // namespace tollvane::tools
