#include "cli/internal/tools/hermes.h"

#include <gtest/gtest.h>

#include "cli/internal/tools/writers.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tools_test_util.h"
#include "tests/tools/writers_golden.h"

namespace tollvane::tools {
namespace {

using namespace tollvane::tools::testing;
using testsupport::TempHome;

class HermesTest : public ::testing::Test {
 protected:
  fs::path persistent() const { return home_.configDir() / "hermes-home"; }
  fs::path lastModel() const { return home_.configDir() / "hermes-last-model"; }
  size_t preparedHomes() const { return preparedHomesIn(home_.configDir()); }
  config::Store store() const { return config::Store(home_.configDir()); }
  // A launch on the test's folder that chose `model`.
  LaunchEnv launch(const std::string& model) const { return launchEnvOf({{"TOLLVANE_HERMES_MODEL", model}}, store()); }
  TempHome home_;
};

TEST_F(HermesTest, GoldenConfigForEachFixedModel) {
  for (const Model& m : goldenModels()) {
    SCOPED_TRACE(m.ID);
    auto env = prepareHermesWithModels(kGoldenBase + "//", kGoldenKey, goldenModels(), launch(" " + m.ID + " "));
    ASSERT_TRUE(env.ok()) << env.error().message();
    const fs::path home = env->at("HERMES_HOME");
    EXPECT_EQ(env->at(kPreparedHomeMarker), home.string());
    EXPECT_EQ(home.parent_path(), home_.configDir() / "sessions");
    expectGolden("hermes/config-" + m.ID + ".yaml", readText(home / "config.yaml"));
    EXPECT_EQ(fileMode(home / "config.yaml"), 0600u);
    EXPECT_EQ(readText(lastModel()), m.ID + "\n");
    EXPECT_EQ(LastHermesModel(store()), m.ID);
  }
}

TEST_F(HermesTest, PersistentHomeRoundTripsEscapedModelsAndLeavesLastModelAlone) {
  writeText(lastModel(), " \n");
  const std::string tricky = "we\"ird\\mo\tdel";
  auto env = prepareHermes(kGoldenBase, kGoldenKey, launch(tricky));
  ASSERT_TRUE(env.ok()) << env.error().message();
  EXPECT_EQ(*env, (EnvMap{{"HERMES_HOME", persistent().string()}}));
  EXPECT_NE(readText(persistent() / "config.yaml").find("  default: \"we\\\"ird\\\\mo\\tdel\"\n"), std::string::npos);
  EXPECT_EQ(readText(lastModel()), " \n") << "a launch without models leaves the remembered model alone";
  EXPECT_EQ(LastHermesModel(store()), tricky) << "blank hermes-last-model falls back to the persistent config";
  EXPECT_EQ(prepareHermesWithModels(kGoldenBase, kGoldenKey, {}, launch(tricky)).value(), *env);
}

TEST_F(HermesTest, LastModelReadsOnlyTheFirstDefaultLine) {
  EXPECT_EQ(LastHermesModel(store()), "") << "neither file";
  writeText(persistent() / "config.yaml", "model:\n  default: \"half\n  default: \"good\"\n");
  EXPECT_EQ(LastHermesModel(store()), "");
  writeText(persistent() / "config.yaml", "model:\n  default: plain\n");
  EXPECT_EQ(LastHermesModel(store()), "");
  writeText(lastModel(), "  remembered \n");
  EXPECT_EQ(LastHermesModel(store()), "remembered");
}

TEST_F(HermesTest, EmptyModelFailsAndLeavesNoPreparedHome) {
  auto env = prepareHermesWithModels(kGoldenBase, kGoldenKey, goldenModels(), launch("   "));
  ASSERT_FALSE(env.ok());
  EXPECT_EQ(env.error().message(),
            "TOLLVANE_HERMES_MODEL is empty: resolve a live catalog model before preparing hermes");
  EXPECT_EQ(preparedHomes(), 0u);
  EXPECT_FALSE(fs::exists(lastModel()));
}

TEST(HermesQuoting, QuoteAndUnquoteAreInverse) {
  const std::initializer_list<std::string> texts = {"",
                                                    "plain",
                                                    "a\"b",
                                                    "back\\slash",
                                                    "tab\there",
                                                    "line\nfeed\r",
                                                    "\\n literal",
                                                    "ü—",
                                                    std::string("nul\0x", 5),
                                                    "bell\a\b\f\x1f\x7f",
                                                    "\\u0041 literal"};
  for (const std::string& s : texts) {
    std::string q = yamlDoubleQuote(s);
    ASSERT_EQ(q.front(), '"');
    ASSERT_EQ(q.back(), '"');
    EXPECT_EQ(yamlUnquoteInner(q.substr(1, q.size() - 2)), s);
  }
  EXPECT_EQ(yamlDoubleQuote("a\"b\\c\n"), "\"a\\\"b\\\\c\\n\"");
}

}  // namespace
}  // namespace tollvane::tools
