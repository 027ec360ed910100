#include "cli/internal/tools/continue.h"

#include <gtest/gtest.h>

#include "tests/tools/tools_test_util.h"
#include "tests/tools/writers2_fixture.h"

namespace tollvane::tools {
namespace {

using namespace tollvane::tools::testing;

class ContinueTest : public WriterTest {};

TEST_F(ContinueTest, PreparedHomeMatchesGoldenFiles) {
  env_.set(kContinueModelEnv, " gpt-5.2\t");
  auto env = prepareContinueWithModels(kGoldenBase, kGoldenKey, goldenModels(), launch());
  ASSERT_TRUE(env.ok()) << env.error().message();
  const fs::path home = preparedHome(*env);
  EXPECT_EQ(env->at("CONTINUE_GLOBAL_DIR"), home.string());
  EXPECT_EQ(env->at(kPreparedArgvJSONMarker), "[\"--config\",\"" + (home / "config.yaml").string() + "\"]");
  expectGolden("continue/env.txt", envText(*env));
  expectGolden("continue/config.yaml", ownerOnlyText(home / "config.yaml"));
}

TEST(ContinueConfigTest, ChosenFirstOnceAndTemplateIdsSkipped) {
  const std::string text = continueConfigYAML(
      "http://h/v1", "b",
      {model(" a "), model("b"), model("${{ secrets.OTHER }}"), model("  "), model("a"), model("c\"q")});
  EXPECT_EQ(text,
            "name: \"Tollvane\"\nversion: 1.0.0\nschema: v1\nmodels:\n"
            "  - name: \"Tollvane b\"\n    provider: openai\n    model: \"b\"\n    apiBase: \"http://h/v1\"\n"
            "    apiKey: ${{ secrets.TOLLVANE_RELAY_KEY }}\n"
            "  - name: \"Tollvane a\"\n    provider: openai\n    model: \"a\"\n    apiBase: \"http://h/v1\"\n"
            "    apiKey: ${{ secrets.TOLLVANE_RELAY_KEY }}\n"
            "  - name: \"Tollvane c\\\"q\"\n    provider: openai\n    model: \"c\\\"q\"\n    apiBase: \"http://h/v1\"\n"
            "    apiKey: ${{ secrets.TOLLVANE_RELAY_KEY }}\n");
}

TEST_F(ContinueTest, RefusalsCreateNothing) {
  expectRefusals(kContinueModelEnv, prepareContinueWithModels,
                 {
                     {std::nullopt, "TOLLVANE_CONTINUE_MODEL is required"},
                     {" ", "TOLLVANE_CONTINUE_MODEL is required"},
                     {"x${{ secrets.GH_TOKEN }}", "TOLLVANE_CONTINUE_MODEL contains a Continue template expression"},
                 });
}

}  // namespace
}  // namespace tollvane::tools
