#include "cli/internal/tools/forge.h"

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include "tests/tools/tools_test_util.h"
#include "tests/tools/writers2_fixture.h"

namespace tollvane::tools {
namespace {

using namespace tollvane::tools::testing;

class ForgeTest : public WriterTest {};

TEST_F(ForgeTest, PreparedHomeMatchesGoldenFiles) {
  env_.set(kForgeModelEnv, "gemini-2.5-pro");
  auto env = prepareForgeWithModels(kGoldenBase, kGoldenKey, goldenModels(), launch());
  ASSERT_TRUE(env.ok()) << env.error().message();
  const fs::path home = preparedHome(*env);
  EXPECT_EQ(env->at("FORGE_CONFIG"), home.string());
  expectGolden("forge/env.txt", envText(*env));
  expectGolden("forge/.forge.toml", ownerOnlyText(home / ".forge.toml"));
}

TEST(ForgeProviderTest, ChatCompletionsWinsOverResponses) {
  struct Case {
    std::vector<std::string> endpoints;
    std::string want;
  };
  const Case cases[] = {
      {{"openai", "openai-response"}, "openai_compatible"},
      {{"openai-response"}, "openai_responses_compatible"},
      {{"OPENAI-RESPONSE"}, "openai_responses_compatible"},
      {{"anthropic"}, "openai_compatible"},
      {{}, "openai_compatible"},
  };
  for (const auto& c : cases) EXPECT_EQ(forgeProviderID(model("m", c.endpoints)), c.want);
}

TEST(ForgeConfigTest, ModelIdReadsBack) {
  const std::string id = "odd \"id\"\\\x7f";
  const std::string text = forgeConfigTOML("openai_compatible", id);
  toml::table doc;
  ASSERT_NO_THROW(doc = toml::parse(text)) << text;
  EXPECT_EQ(doc["session"]["model_id"].value<std::string>(), id);
  EXPECT_EQ(doc["session"]["provider_id"].value<std::string>(), "openai_compatible");
}

TEST_F(ForgeTest, RefusalsCreateNothing) {
  expectRefusals(kForgeModelEnv, prepareForgeWithModels,
                 {
                     {std::nullopt, "TOLLVANE_FORGE_MODEL is required"},
                     {"Gemini-2.5-Pro", "TOLLVANE_FORGE_MODEL=\"Gemini-2.5-Pro\" is absent from the launch catalog"},
                 });
}

}  // namespace
}  // namespace tollvane::tools
