/*
 * Checks that a launch for LLxprt gets four folder variables that share one prepared home, and
 * command-line arguments carried inside the same variable map until TakePreparedArgs reads them
 * out.
 */
#include "cli/internal/tools/llxprt.h"

#include <gtest/gtest.h>

#include "tests/tools/tools_test_util.h"
#include "tests/tools/writers2_fixture.h"

namespace tollvane::tools {
namespace {

using namespace tollvane::tools::testing;

class LLxprtTest : public WriterTest {};

TEST_F(LLxprtTest, VariablesMatchGoldenFile) {
  // The blanks around the model and the slash added to the base address must both be gone from the
  // arguments below.
  env_.set(kLLxprtModelEnv, " gpt-5.2 ");
  auto env = prepareLLxprtWithModels(kGoldenBase + "/", kGoldenKey, goldenModels(), launch());
  ASSERT_TRUE(env.ok()) << env.error().message();
  const fs::path home = preparedHome(*env);
  for (const char* v : {"LLXPRT_CONFIG_HOME", "LLXPRT_DATA_HOME", "LLXPRT_CACHE_HOME", "LLXPRT_LOG_HOME"}) {
    EXPECT_EQ(env->at(v), home.string()) << v;
  }
  expectGolden("llxprt/env.txt", envText(*env));
  // The launch puts these arguments before the user's own.
  EnvMap overlay = *env;
  EXPECT_EQ(TakePreparedArgs(overlay),
            (std::vector<std::string>{"--provider", "openai", "--baseurl", kGoldenBase + "/v1", "--model", "gpt-5.2"}));
}

TEST_F(LLxprtTest, RefusalsCreateNothing) {
  // gpt-5 is the beginning of the accepted gpt-5.2, so the catalog check has to compare whole ids.
  expectRefusals(kLLxprtModelEnv, prepareLLxprtWithModels,
                 {
                     {std::nullopt, "TOLLVANE_LLXPRT_MODEL is required"},
                     {"gpt-5", "TOLLVANE_LLXPRT_MODEL=\"gpt-5\" is absent from the launch catalog"},
                 });
}

}  // namespace
}  // namespace tollvane::tools
