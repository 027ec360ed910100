#include "cli/internal/tools/copilot.h"

#include <gtest/gtest.h>

#include "tests/tools/tools_test_util.h"
#include "tests/tools/writers2_fixture.h"

namespace tollvane::tools {
namespace {

using namespace tollvane::tools::testing;

class CopilotTest : public WriterTest {};

TEST_F(CopilotTest, VariablesMatchGoldenFile) {
  env_.set(kCopilotModelEnv, "gpt-5.2");
  std::vector<Model> models = goldenModels();
  models[1].ContextWindow = 400000;
  models[1].MaxOutput = 128000;
  auto env = prepareCopilotWithModels(kGoldenBase, kGoldenKey, models, launch());
  ASSERT_TRUE(env.ok()) << env.error().message();
  expectGolden("copilot/env.txt", envText(*env));
  EXPECT_EQ(preparedHomes(), 0u);
}

TEST_F(CopilotTest, WireAPIAndLimitsFollowTheChosenModel) {
  struct Case {
    Model m;
    std::string wire, prompt, output;
  };
  Model limited = model("m", {"openai"});
  limited.ContextWindow = 200000;
  limited.MaxOutput = 64000;
  Model negative = model("m", {"OPENAI-RESPONSE"});
  negative.ContextWindow = -1;
  negative.MaxOutput = -5;
  const Case cases[] = {
      {model("m", {"openai"}), "completions", "128000", "8192"},
      {limited, "completions", "200000", "64000"},
      {model("m", {"openai", "openai-response"}), "responses", "128000", "8192"},
      {negative, "responses", "128000", "8192"},
  };
  env_.set(kCopilotModelEnv, " m ");
  for (const auto& c : cases) {
    Model other = model("m2", {"openai-response"});
    Model padded = c.m;
    padded.ID = " m ";  // ids are compared trimmed
    auto env =
        prepareCopilotWithModels(kGoldenBase, kGoldenKey, {other, padded, model("m", {"openai-response"})}, launch());
    ASSERT_TRUE(env.ok()) << env.error().message();
    EXPECT_EQ(*env, (EnvMap{{"COPILOT_PROVIDER_WIRE_API", c.wire},
                            {"COPILOT_PROVIDER_MAX_PROMPT_TOKENS", c.prompt},
                            {"COPILOT_PROVIDER_MAX_OUTPUT_TOKENS", c.output}}));
  }
}

TEST_F(CopilotTest, ChosenModelMustBeALaunchModel) {
  env_.set(kCopilotModelEnv, std::nullopt);
  auto env = prepareCopilotWithModels(kGoldenBase, kGoldenKey, goldenModels(), launch());
  ASSERT_FALSE(env.ok());
  EXPECT_EQ(env.error().message(), "COPILOT_MODEL is required");
  env_.set(kCopilotModelEnv, "GPT-5.2");
  env = prepareCopilotWithModels(kGoldenBase, kGoldenKey, goldenModels(), launch());
  ASSERT_FALSE(env.ok());
  EXPECT_EQ(env.error().message(), "COPILOT_MODEL=\"GPT-5.2\" is absent from the launch catalog");
}

}  // namespace
}  // namespace tollvane::tools
