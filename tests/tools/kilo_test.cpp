/*
 * Checks how a launch is prepared for Kilo: launch models go in, and a map of environment
 * variables comes out that holds the configuration as JSON and the path of a prepared home. The
 * fixture tests set variables in env_ first and then call prepareKiloWithModels with launch(). The
 * two plain tests look at the model handling underneath: a predicate on the id picks out newer GPT
 * models, and a function returns a copy of the models in which those have other endpoint types.
 */
#include "cli/internal/tools/kilo.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/tools/tools_test_util.h"
#include "tests/tools/writers2_fixture.h"

namespace tollvane::tools {
namespace {

using namespace tollvane::tools::testing;

class KiloTest : public WriterTest {};

TEST_F(KiloTest, VariablesMatchGoldenFile) {
  env_.set(kKiloModelEnv, "gpt-5.2");
  std::vector<Model> models = goldenModels();
  // The input holds a responses model past the breakpoint (gpt-5.6-codex) and one without a GPT
  // version (o3), so both outcomes of the endpoint rewrite are exercised.
  models.push_back(model("gpt-5.6-codex", {"openai-response"}, "GPT-5.6 Codex"));
  models.push_back(model("o3", {"openai-response"}));
  const std::vector<Model> before = models;
  auto env = prepareKiloWithModels(kGoldenBase, kGoldenKey, models, launch());
  ASSERT_TRUE(env.ok()) << env.error().message();
  const fs::path home = preparedHome(*env);
  EXPECT_EQ(home.filename().string().rfind("kilo-", 0), 0u) << home;
  EXPECT_EQ(env->at("KILO_CONFIG_DIR"), home.string());
  expectGolden("kilo/env.txt", envText(*env));
  // The relay key is named, never written.
  EXPECT_EQ(env->at("KILO_CONFIG_CONTENT").find(kGoldenKey), std::string::npos);
  // The launch models themselves are left as they were.
  for (size_t i = 0; i < models.size(); ++i)
    EXPECT_EQ(models[i].SupportedEndpointTypes, before[i].SupportedEndpointTypes);
}

TEST_F(KiloTest, InTmuxModeTheBuildersHomeIsUsed) {
  env_.set(kKiloModelEnv, "not-listed")
      .set("TMUX", "/tmp/tmux-0/default,1,0")
      .set("TOLLVANE_TERMINAL_MODE", "tmux")
      .set("TOLLVANE_TMUX_SESSION", "tv-1");
  auto env = prepareKiloWithModels(kGoldenBase, kGoldenKey, goldenModels(), launch());
  ASSERT_TRUE(env.ok()) << env.error().message();
  const fs::path home = preparedHome(*env);
  EXPECT_EQ(home.filename().string().rfind("opencode-", 0), 0u) << home;
  // One home in total: the opencode- home serves this launch too, and an extra kilo- home would
  // make the count 2.
  EXPECT_EQ(preparedHomes(), 1u);
  EXPECT_EQ(env->size(), 4u);
  const auto doc = nlohmann::json::parse(env->at("KILO_CONFIG_CONTENT"));
  EXPECT_EQ(doc["instructions"], nlohmann::json::array({(home / "tmux-context.md").string()}));
  // A chosen model outside the launch models is accepted; the builder then
  // starts with the first model.
  EXPECT_EQ(doc["model"], "tollvane/claude-sonnet-4-5");
  EXPECT_TRUE(fs::exists(home / "tmux-context.md"));
}

TEST_F(KiloTest, MissingModelCreatesNothing) {
  expectRefusals(kKiloModelEnv, prepareKiloWithModels, {{std::nullopt, "TOLLVANE_KILO_MODEL is required"}});
}

TEST(KiloBreakpointTest, NewerGPTModelsMoveToChatCompletions) {
  struct Case {
    std::string id;
    bool want;
  };
  // Major and minor compare as numbers, so 5.10 is past 5.6 although it sorts before it as text. A
  // major above 5 needs no minor. The first readable version in the id decides: gpt-4.1/gpt-9
  // stops at 4.1, while gpt-5x is no version and the search goes on to gpt-6.1. Upper case, a
  // missing minor after the dot and numbers too large to hold give false.
  const Case cases[] = {
      {"gpt-5.6", true},
      {"gpt-5.10", true},
      {"gpt-6", true},
      {"gpt-7-mini", true},
      {"openai/gpt-6.0", true},
      {"gpt-12", true},
      {"gpt-5", false},
      {"gpt-5.5", false},
      {"gpt-4.1", false},
      {"GPT-6", false},
      {"gpt-5.5-pro", false},
      {"o3", false},
      {"gpt-", false},
      {"gpt-x-6", false},
      {"gpt-5.", false},
      {"gpt-4.1/gpt-9", false},
      {"gpt-5x/gpt-6.1", true},
      {"gpt-99999999999999999999.1", false},
      {"gpt-99999999999999999999", false},
  };
  for (const auto& c : cases) EXPECT_EQ(kiloInjectsPromptCacheBreakpoint(c.id), c.want) << c.id;
}

TEST(KiloBreakpointTest, OnlyQualifyingResponsesModelsChangeInTheCopy) {
  const std::vector<Model> models = {model("gpt-6", {"openai", "OpenAI-Response"}), model("gpt-6-chat", {"openai"}),
                                     model("gpt-5.5", {"openai-response"}), model("gpt-7", {"openai-response", "x"})};
  // A qualifying model ends up with exactly one type, openai, so the unrelated "x" of gpt-7 goes
  // as well. The type is matched without regard to case, unlike the gpt- prefix of the id.
  const auto copy = kiloBuilderModels(models);
  EXPECT_EQ(copy[0].SupportedEndpointTypes, std::vector<std::string>{"openai"});
  EXPECT_EQ(copy[1].SupportedEndpointTypes, std::vector<std::string>{"openai"});
  EXPECT_EQ(copy[2].SupportedEndpointTypes, std::vector<std::string>{"openai-response"});
  EXPECT_EQ(copy[3].SupportedEndpointTypes, std::vector<std::string>{"openai"});
  EXPECT_EQ(models[0].SupportedEndpointTypes, (std::vector<std::string>{"openai", "OpenAI-Response"}));
}

}  // namespace
}  // namespace tollvane::tools
