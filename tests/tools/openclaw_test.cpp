/*
 * Checks the state folder and the configuration file prepared for an OpenClaw launch. The
 * variables point into one prepared home, whose openclaw.json is compared with a golden file. The
 * document builder is also called directly, and its text compared as a whole, key order included.
 */
#include "cli/internal/tools/openclaw.h"

#include <gtest/gtest.h>

#include "tests/tools/tools_test_util.h"
#include "tests/tools/writers2_fixture.h"

namespace tollvane::tools {
namespace {

using namespace tollvane::tools::testing;

class OpenClawTest : public WriterTest {};

TEST_F(OpenClawTest, PreparedHomeMatchesGoldenFiles) {
  env_.set(kOpenClawModelEnv, "claude-sonnet-4-5");
  auto env = prepareOpenClawWithModels(kGoldenBase, kGoldenKey, goldenModels(), launch());
  ASSERT_TRUE(env.ok()) << env.error().message();
  const fs::path home = preparedHome(*env);
  EXPECT_EQ(env->at("OPENCLAW_STATE_DIR"), home.string());
  EXPECT_EQ(env->at("OPENCLAW_CONFIG_PATH"), (home / "openclaw.json").string());
  expectGolden("openclaw/env.txt", envText(*env));
  expectGolden("openclaw/openclaw.json", ownerOnlyText(home / "openclaw.json"));
}

TEST(OpenClawConfigTest, UnknownChosenModelAndUntrimmedNames) {
  // The builder does not check the chosen model against the list; it writes it as the primary one.
  // A display name keeps its blanks, and a model without one gets its id. The relay key appears as
  // a reference to an environment variable.
  const std::string text = openClawConfigJSON("http://h/v1", "not-listed", {model("a", {"openai"}, " A "), model("b")});
  EXPECT_EQ(
      text,
      R"({"agents":{"defaults":{"model":{"primary":"tollvane/not-listed"},"models":{"tollvane/a":{},"tollvane/b":{}}}},)"
      R"("models":{"providers":{"tollvane":{"api":"openai-completions","apiKey":{"id":"TOLLVANE_RELAY_KEY",)"
      R"("provider":"default","source":"env"},"baseUrl":"http://h/v1","models":[{"id":"a","name":" A "},)"
      R"({"id":"b","name":"b"}]}}}})");
}

TEST_F(OpenClawTest, MissingModelCreatesNothing) {
  // A value of nothing but blanks counts as missing.
  expectRefusals(
      kOpenClawModelEnv, prepareOpenClawWithModels,
      {{std::nullopt, "TOLLVANE_OPENCLAW_MODEL is required"}, {"\t ", "TOLLVANE_OPENCLAW_MODEL is required"}});
}

}  // namespace
}  // namespace tollvane::tools
