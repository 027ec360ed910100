#include "cli/internal/tools/droid.h"

#include <gtest/gtest.h>

#include "tests/tools/tools_test_util.h"
#include "tests/tools/writers2_fixture.h"

namespace tollvane::tools {
namespace {

using namespace tollvane::tools::testing;

class DroidTest : public WriterTest {};

TEST_F(DroidTest, PreparedHomeMatchesGoldenFiles) {
  env_.set(kDroidModelEnv, "claude-sonnet-4-5");
  auto env = prepareDroidWithModels(kGoldenBase, kGoldenKey, goldenModels(), launch());
  ASSERT_TRUE(env.ok()) << env.error().message();
  const fs::path home = preparedHome(*env);
  EXPECT_EQ(env->at(kPreparedSettingsArgMarker), (home / "settings.json").string());
  expectGolden("droid/env.txt", envText(*env));
  expectGolden("droid/settings.json", ownerOnlyText(home / "settings.json"));
}

TEST(DroidSettingsTest, ProviderFollowsTheChosenModelsEndpoints) {
  struct Case {
    std::vector<std::string> endpoints;
    std::string provider;
  };
  const Case cases[] = {
      {{"openai"}, "generic-chat-completion-api"},
      {{"openai", "openai-response"}, "openai"},
      {{"OpenAI-Response"}, "openai"},
  };
  for (const auto& c : cases) {
    const std::string text = droidSettingsJSON("http://h/v1", "m", model("m", c.endpoints));
    EXPECT_EQ(text, R"({"customModels":[{"apiKey":"${TOLLVANE_RELAY_KEY}","baseUrl":"http://h/v1",)"
                    R"("displayName":"Tollvane","model":"m","provider":")" +
                        c.provider + R"("}],"model":"custom:Tollvane-0"})");
  }
}

TEST_F(DroidTest, RefusalsCreateNothing) {
  expectRefusals(kDroidModelEnv, prepareDroidWithModels,
                 {
                     {std::nullopt, "TOLLVANE_DROID_MODEL is required"},
                     {"gpt-9", "TOLLVANE_DROID_MODEL=\"gpt-9\" is absent from the launch catalog"},
                 });
}

}  // namespace
}  // namespace tollvane::tools
