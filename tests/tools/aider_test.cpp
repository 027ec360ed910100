/*
 * Tests the variables that the launch hooks for Aider, OpenHands and Open WebUI produce. Each test
 * builds a LaunchEnv, passes it to a prepare function with a base address and a key, and checks
 * the resulting variables or the error text. launchWith swaps in a made-up git lookup, so the
 * tests that use it need no git on the machine.
 */
#include <gtest/gtest.h>

#include "cli/internal/tools/aider_openhands_openwebui.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tools_test_util.h"
#include "tests/tools/writers_golden.h"

namespace tollvane::tools {
namespace {

using namespace tollvane::tools::testing;
using testsupport::TempHome;

using GitLookup = std::function<std::optional<fs::path>(const std::string&)>;

// A launch whose only variable is `name`, when set, finding git with `git`.
LaunchEnv launchWith(
    const std::string& name, const std::optional<std::string>& value,
    GitLookup git = [](const std::string&) { return std::optional<fs::path>("/usr/bin/git"); }) {
  std::map<std::string, std::string> vars;
  // Unset and blank are different inputs: nullopt leaves the name out of the map, while a value of
  // three spaces puts it in.
  if (value) vars[name] = *value;
  LaunchEnv launch = launchEnvOf(std::move(vars));
  launch.probes().findGit = std::move(git);
  return launch;
}

class AiderTest : public ::testing::Test {
 protected:
  TempHome home_;
};

TEST_F(AiderTest, ModelVariableBecomesAnOpenAIModel) {
  struct Case {
    std::optional<std::string> value;
    std::string wantModel;  // "" = error
    std::string wantError;
  };
  // An "openai/" already in front is not doubled, so "openai/openai/gpt-5.2" stays as it is. The
  // match minds case, so "OpenAI/gpt-5.2" gets the prefix added. A bare "openai/" names nothing
  // after the prefix and gets a different error from a blank or missing value.
  for (const Case& c : std::vector<Case>{
           {"gpt-5.2", "openai/gpt-5.2", ""},
           {"  openai/gpt-5.2 ", "openai/gpt-5.2", ""},
           {"openai/openai/gpt-5.2", "openai/openai/gpt-5.2", ""},
           {"OpenAI/gpt-5.2", "openai/OpenAI/gpt-5.2", ""},
           {"openai/", "", "TOLLVANE_AIDER_MODEL must name a model"},
           {"   ", "", "TOLLVANE_AIDER_MODEL is required"},
           {std::nullopt, "", "TOLLVANE_AIDER_MODEL is required"},
       }) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    auto out = prepareAider(kGoldenBase, kGoldenKey, launchWith("TOLLVANE_AIDER_MODEL", c.value));
    if (c.wantError.empty()) {
      ASSERT_TRUE(out.ok()) << out.error().message();
      // Comparing the whole map also catches an extra variable. Neither the base nor the key
      // belongs in this result.
      EXPECT_EQ(*out, (EnvMap{{"PYTHON_DOTENV_DISABLED", "1"},
                              {"AIDER_MODEL", c.wantModel},
                              {"GIT_PYTHON_GIT_EXECUTABLE", "/usr/bin/git"}}));
    } else {
      ASSERT_FALSE(out.ok());
      EXPECT_EQ(out.error().message(), c.wantError);
    }
  }
}

TEST_F(AiderTest, GoldenVariablesForEachFixedModel) {
  std::string out;
  // The models go into one text, each under a "# id" line, so a change to the model list changes
  // the golden file too.
  for (const Model& m : goldenModels()) {
    auto vars = prepareAider(kGoldenBase, kGoldenKey, launchWith("TOLLVANE_AIDER_MODEL", m.ID));
    ASSERT_TRUE(vars.ok());
    out += "# " + m.ID + "\n";
    for (const auto& [k, v] : *vars) out += k + "=" + v + "\n";
  }
  expectGolden("aider/env.txt", out);
}

TEST_F(AiderTest, RefusedWithoutGit) {
  // The lookup answers nullopt, as it would on a machine without git.
  auto out = prepareAider(
      kGoldenBase, kGoldenKey,
      launchWith("TOLLVANE_AIDER_MODEL", "gpt-5.2", [](const std::string&) { return std::optional<fs::path>(); }));
  ASSERT_FALSE(out.ok());
  // rfind with position 0 matches at the start and nowhere else, so the rest of the message is
  // left open.
  EXPECT_EQ(out.error().message().rfind("Aider requires Git, but git is not available: ", 0), 0u);
}

TEST_F(AiderTest, RealGitIsFoundOnTheLaunchsSearchPath) {
  // No lookup is passed in here, so this test needs a real git in one of these three folders.
  LaunchEnv launch = launchEnvOf({{"TOLLVANE_AIDER_MODEL", "gpt-5.2"}, {"PATH", "/usr/local/bin:/usr/bin:/bin"}});
  auto out = prepareAider(kGoldenBase, kGoldenKey, launch);
  ASSERT_TRUE(out.ok()) << out.error().message();
  fs::path git = out->at("GIT_PYTHON_GIT_EXECUTABLE");
  EXPECT_TRUE(git.is_absolute());
  EXPECT_EQ(git.filename(), "git");

  // The launch's PATH decides, not this process's.
  auto without = prepareAider(kGoldenBase, kGoldenKey,
                              launchEnvOf({{"TOLLVANE_AIDER_MODEL", "gpt-5.2"}, {"PATH", home_.home().string()}}));
  // The temporary home is an empty folder, so a search of it finds no git even when the machine
  // has one.
  ASSERT_FALSE(without.ok());
  EXPECT_EQ(without.error().message().rfind("Aider requires Git", 0), 0u);
}

TEST_F(AiderTest, OpenHandsNeedsAModelOfTheLaunchCatalogue) {
  struct Case {
    std::optional<std::string> value;
    std::vector<Model> models;
    std::string want;  // LLM_MODEL or the error
    bool ok;
  };
  // Blanks around the value or around a catalogue id do not matter, as the first two cases show,
  // but case does. An empty catalogue refuses a model name that is accepted elsewhere, and a
  // missing value is reported before the catalogue comes into it.
  for (const Case& c : std::vector<Case>{
           {" gpt-5.2 ", goldenModels(), "openai/gpt-5.2", true},
           {"gpt-5.2", {model(" gpt-5.2 ")}, "openai/gpt-5.2", true},
           {"GPT-5.2", goldenModels(), "TOLLVANE_OPENHANDS_MODEL=\"GPT-5.2\" is absent from the launch catalog", false},
           {"gpt-5.2", {}, "TOLLVANE_OPENHANDS_MODEL=\"gpt-5.2\" is absent from the launch catalog", false},
           {std::nullopt, goldenModels(), "TOLLVANE_OPENHANDS_MODEL is required", false},
       }) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    auto out =
        prepareOpenHandsWithModels(kGoldenBase, kGoldenKey, c.models, launchWith("TOLLVANE_OPENHANDS_MODEL", c.value));
    ASSERT_EQ(out.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*out, (EnvMap{{"LLM_MODEL", c.want}}));
    } else {
      EXPECT_EQ(out.error().message(), c.want);
    }
  }
}

TEST_F(AiderTest, OpenWebUIDataLivesInTheUsersHome) {
  // The base and key given here must leave no trace: DATA_DIR is the whole result.
  auto out = prepareOpenWebUI("http://elsewhere:1", "k", homeEnv(home_));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(*out, (EnvMap{{"DATA_DIR", (home_.home() / ".open-webui").string()}}));
  EXPECT_FALSE(fs::exists(home_.home() / ".open-webui")) << "the folder is not created here";
  // The launch's own home, when it names one.
  auto own = prepareOpenWebUI("http://elsewhere:1", "k", launchWith("HOME", "/tmp/launch-home"));
  ASSERT_TRUE(own.ok());
  EXPECT_EQ(*own, (EnvMap{{"DATA_DIR", "/tmp/launch-home/.open-webui"}}));
}

}  // namespace
}  // namespace tollvane::tools
