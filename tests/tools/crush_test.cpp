#include "cli/internal/tools/crush.h"

#include <gtest/gtest.h>

#include "tests/tools/tools_test_util.h"
#include "tests/tools/writers2_fixture.h"

namespace tollvane::tools {
namespace {

using namespace tollvane::tools::testing;

class CrushTest : public WriterTest {};

TEST_F(CrushTest, PreparedHomeMatchesGoldenFiles) {
  env_.set(kCrushModelEnv, "gpt-5.2");
  std::vector<Model> models = goldenModels();
  models[2].DisplayName = "  ";  // a blank name falls back to the id
  auto env = prepareCrushWithModels(kGoldenBase, kGoldenKey, models, launch());
  ASSERT_TRUE(env.ok()) << env.error().message();
  const fs::path home = preparedHome(*env);
  EXPECT_EQ(env->at("CRUSH_GLOBAL_CONFIG"), home.string());
  expectGolden("crush/env.txt", envText(*env));
  expectGolden("crush/crush.json", ownerOnlyText(home / "crush.json"));
}

TEST_F(CrushTest, ChosenModelNeedNotBeALaunchModel) {
  env_.set(kCrushModelEnv, "elsewhere<1>");
  auto env = prepareCrushWithModels(kGoldenBase, kGoldenKey, {}, launch());
  ASSERT_TRUE(env.ok()) << env.error().message();
  EXPECT_EQ(readText(preparedHome(*env) / "crush.json"),
            R"({"models":{"large":{"model":"elsewhere\u003c1\u003e","provider":"tollvane"}},)"
            R"("providers":{"tollvane":{"api_key":"$TOLLVANE_RELAY_KEY","base_url":"http://127.0.0.1:18080/v1",)"
            R"("models":[],"type":"openai-compat"}}})");
}

TEST_F(CrushTest, MissingModelCreatesNothing) {
  expectRefusals(kCrushModelEnv, prepareCrushWithModels,
                 {{std::nullopt, "TOLLVANE_CRUSH_MODEL is required"}, {"\t ", "TOLLVANE_CRUSH_MODEL is required"}});
}

}  // namespace
}  // namespace tollvane::tools
