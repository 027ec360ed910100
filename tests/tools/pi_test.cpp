/*
 * Checks two ways of giving Pi the relay's models. For a Pi launch, a prepared agent folder gets
 * models.json and settings.json, and a variable points at it. For Pi web, the provider is merged
 * into models.json in the user's own agent folder, so those tests are about keeping what the user
 * has and refusing files that cannot be merged. Both take the agent folder from the launch's
 * variables, or from the home when none is named. The provider node and the folder lookup are also
 * tested by themselves.
 */
#include "cli/internal/tools/pi.h"

#include <gtest/gtest.h>

#include "tests/tools/tools_test_util.h"
#include "tests/tools/writers2_fixture.h"

namespace tollvane::tools {
namespace {

using namespace tollvane::tools::testing;

class PiTest : public WriterTest {
 protected:
  // Where the user's agent folder lies when the variable is unset or blank.
  fs::path agentDir() const { return home_.home() / ".pi" / "agent"; }
};

TEST_F(PiTest, PreparedAgentFolderMatchesGoldenFiles) {
  env_.set(kPiModelEnv, "  gpt-5.2 ").set("TOLLVANE_REASONING_LEVEL", "high");
  // The user's own folders: skills and themes exist, prompts is a plain file.
  fs::create_directories(agentDir() / "skills");
  fs::create_directories(agentDir() / "themes");
  writeText(agentDir() / "prompts", "not a folder");
  std::vector<Model> models = goldenModels();
  models[0].ContextWindow = 200000;
  models[0].MaxOutput = 64000;

  auto env = preparePiWithModels(kGoldenBase, kGoldenKey, models, launch());
  ASSERT_TRUE(env.ok()) << env.error().message();
  const fs::path home = preparedHome(*env);
  EXPECT_EQ(env->at(kPiAgentDirEnv), home.string());
  expectGolden("pi/env.txt", envText(*env));
  expectGolden("pi/models.json", norm(ownerOnlyText(home / "models.json")));
  expectGolden("pi/settings.json", norm(ownerOnlyText(home / "settings.json")));
  EXPECT_EQ(readText(home / "models.json").find(kGoldenKey), std::string::npos);
}

TEST_F(PiTest, SettingsLeaveOutWhatIsNotThere) {
  // The agent folder named here does not exist, so the settings hold just the provider and the
  // model. The chosen model is accepted although the list of models is empty.
  env_.set(kPiModelEnv, "m1").set(kPiAgentDirEnv, (home_.home() / "nowhere").string());
  auto env = preparePiWithModels(kGoldenBase, kGoldenKey, {}, launch());
  ASSERT_TRUE(env.ok()) << env.error().message();
  const fs::path home = preparedHome(*env);
  EXPECT_EQ(readText(home / "settings.json"), R"({"defaultModel":"m1","defaultProvider":"tollvane"})");
  EXPECT_EQ(
      readText(home / "models.json"),
      R"({"providers":{"tollvane":{"apiKey":"$TOLLVANE_RELAY_KEY","baseUrl":"http://127.0.0.1:18080/v1","models":[]}}})");
}

TEST_F(PiTest, MissingModelRefusesBeforeAnythingIsMade) {
  expectRefusals(kPiModelEnv, preparePiWithModels,
                 {{std::nullopt, "TOLLVANE_PI_MODEL is required"}, {"   ", "TOLLVANE_PI_MODEL is required"}});
}

// The responses API is chosen for a model that offers openai-response without openai; with both,
// or with neither as for gemini, it is chat completions. Limits and the reasoning flag appear when
// they are set, and are left out otherwise rather than written as 0 or false.
TEST(PiProviderTest, ModelEntriesFollowEndpointsAndLimits) {
  struct Case {
    Model m;
    std::string want;
  };
  Model full = model("r1", {"OPENAI-RESPONSE"}, "Reasoner");
  full.SupportsThinking = true;
  full.ContextWindow = 400000;
  full.MaxOutput = 128000;
  const Case cases[] = {
      {model("a", {"openai-response"}), R"({"api":"openai-responses","id":"a","name":"a"})"},
      {model("b", {"openai-response", "openai"}), R"({"api":"openai-completions","id":"b","name":"b"})"},
      {model("c", {"gemini"}), R"({"api":"openai-completions","id":"c","name":"c"})"},
      {full,
       R"({"api":"openai-responses","contextWindow":400000,"id":"r1","maxTokens":128000,"name":"Reasoner","reasoning":true})"},
  };
  for (const auto& c : cases) {
    // One model at a time, so the dump of the first entry can be compared exactly. The two
    // trailing slashes must not remain in the base address.
    nlohmann::json node = piProviderNode("http://h//", {c.m});
    EXPECT_EQ(node["baseUrl"], "http://h/v1");
    EXPECT_EQ(node["apiKey"], "$TOLLVANE_RELAY_KEY");
    ASSERT_EQ(node["models"].size(), 1u);
    EXPECT_EQ(node["models"][0].dump(), c.want);
  }
}

TEST_F(PiTest, UserAgentFolderFromTheVariableOrTheHome) {
  env_.set(kPiAgentDirEnv, "  \t ");
  EXPECT_EQ(piUserAgentDir(launch()), agentDir());
  // Blanks around the value and a slash at its end are removed, so the result compares equal to
  // the plain path.
  env_.set(kPiAgentDirEnv, " " + (home_.home() / "custom/").string() + " ");
  EXPECT_EQ(piUserAgentDir(launch()), home_.home() / "custom");
  // A relative value is resolved against the working directory, which is moved to the temporary
  // home to make the result predictable.
  ScopedCwd cwd(home_.home());
  env_.set(kPiAgentDirEnv, "rel/agent");
  EXPECT_EQ(piUserAgentDir(launch()), home_.home() / "rel" / "agent");
}

TEST_F(PiTest, PiWebMergesTheProviderIntoTheUsersModelsFile) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // nullopt: no file
    std::string golden;
  };
  // A missing file, a blank one and a null providers entry must lead to the same document. The
  // last case brings an old tollvane entry, another provider, unsorted keys and a number beyond 32
  // bits.
  const Case cases[] = {
      {"missing", std::nullopt, "pi-web/models-new.json"},
      {"blank", " \n\t", "pi-web/models-new.json"},
      {"providers null", R"({"providers": null})", "pi-web/models-new.json"},
      {"others kept", R"({"zeta": {"b": 1.5, "a": [1, "x<y"]}, "providers": {"openrouter": {"apiKey": "k"},
          "tollvane": {"baseUrl": "http://old/v1", "extra": true}}, "alpha": 12345678901})",
       "pi-web/models-merged.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this a case would start from the file that the case before it wrote.
    fs::remove_all(agentDir());
    if (c.before) writeText(agentDir() / "models.json", *c.before);
    auto env = preparePiWebWithModels(kGoldenBase, kGoldenKey, goldenModels(), launch());
    ASSERT_TRUE(env.ok()) << env.error().message();
    // The merged file is the whole result: no variable is set and no prepared home is made.
    EXPECT_TRUE(env->empty());
    expectGolden(c.golden, ownerOnlyText(agentDir() / "models.json"));
    EXPECT_EQ(preparedHomes(), 0u);
  }
}

TEST_F(PiTest, PiWebRefusesFilesItMustNotRewrite) {
  const fs::path file = agentDir() / "models.json";
  struct Case {
    const char* name;
    std::string content;
    std::string want;  // "%P" stands for the path
  };
  // The text null parses, so it is refused for its shape, while a list is reported as a parse
  // error.
  const Case cases[] = {
      {"providers list", R"({"providers": []})", "Pi models config %P: providers must be a JSON object"},
      {"providers text", R"({"providers": "x"})", "Pi models config %P: providers must be a JSON object"},
      {"null", "null", "Pi models config %P must be a JSON object"},
      {"list", "[1]", "parse Pi models config %P: "},
      {"broken", "{\"a\":", "parse Pi models config %P: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(file, c.content);
    auto env = preparePiWebWithModels(kGoldenBase, kGoldenKey, goldenModels(), launch());
    ASSERT_FALSE(env.ok());
    const std::string want = replaceAll(c.want, "%P", file.string());
    // Compared up to the length of the expected text, since the parser's own words may follow it.
    EXPECT_EQ(env.error().message().substr(0, want.size()), want) << env.error().message();
    EXPECT_EQ(readText(file), c.content);
  }

  // A link is refused, and neither it nor its target changes.
  fs::remove(file);
  const fs::path target = home_.home() / "elsewhere.json";
  writeText(target, "{}");
  fs::create_symlink(target, file);
  auto env = preparePiWebWithModels(kGoldenBase, kGoldenKey, goldenModels(), launch());
  ASSERT_FALSE(env.ok());
  EXPECT_EQ(env.error().message(), "refuse unsafe Pi models config path " + file.string());
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_EQ(readText(target), "{}");

  // An agent folder that cannot be made.
  writeText(home_.home() / "blocker", "x");
  env = preparePiWebWithModels(kGoldenBase, kGoldenKey, goldenModels(),
                               launchEnvOf({{kPiAgentDirEnv, (home_.home() / "blocker" / "agent").string()}}));
  ASSERT_FALSE(env.ok());
  EXPECT_EQ(env.error().message().rfind("create Pi agent directory: ", 0), 0u) << env.error().message();

  // Removes the link itself and not its target. A folder then takes its place, and it must be
  // refused with the same message as the link.
  fs::remove(file);
  fs::create_directories(file);
  env = preparePiWebWithModels(kGoldenBase, kGoldenKey, goldenModels(), launch());
  ASSERT_FALSE(env.ok());
  EXPECT_EQ(env.error().message(), "refuse unsafe Pi models config path " + file.string());
}

}  // namespace
}  // namespace tollvane::tools
