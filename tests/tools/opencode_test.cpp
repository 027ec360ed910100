/*
 * Checks the JSON document that a launch hands to OpenCode in an environment variable. Some tests
 * call the builder directly with models, a boot model and a base address; others go through the
 * full preparation, with vars_ as the launch's variables. Outside tmux the document is the whole
 * result, while tmux mode adds a prepared home with an instructions file that the document refers
 * to.
 */
#include "cli/internal/tools/opencode.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/internal/tools/writers.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tools_test_util.h"
#include "tests/tools/writers_golden.h"

namespace tollvane::tools {
namespace {

using namespace tollvane::tools::testing;
using testsupport::TempHome;

class OpenCodeTest : public ::testing::Test {
 protected:
  // The launch's variables: the home's, and no others unless a test sets
  // one (not in tmux).
  LaunchEnv launch() const { return homeEnv(home_, vars_); }
  TempHome home_;
  std::map<std::string, std::string> vars_;
};

TEST_F(OpenCodeTest, GoldenDocumentForTheFixedModels) {
  auto env = prepareOpenCodeWithModels(kGoldenBase, kGoldenKey, goldenModels(), "gpt-5.2", launch());
  ASSERT_TRUE(env.ok()) << env.error().message();
  EXPECT_EQ(env->size(), 1u) << "outside tmux mode only the document is set";
  // The golden file ends in a newline and the variable does not, so one is added for the
  // comparison.
  expectGolden("opencode/config.json", env->at("OPENCODE_CONFIG_CONTENT") + "\n");
  EXPECT_EQ(env->at("OPENCODE_CONFIG_CONTENT").find(kGoldenKey), std::string::npos);
}

struct StartModelCase {
  const char* name;
  std::string boot;
  std::string wantModel;
};

TEST_F(OpenCodeTest, ProviderSplitAndStartModel) {
  // The endpoint type is matched without regard to case, which puts resp-1 under the responses
  // provider. The names have blanks to trim, and the second is blank throughout.
  std::vector<Model> models = {model("chat-1", {"openai"}, " Chat One "), model("resp-1", {"OPENAI-RESPONSE"}, "  ")};
  // The boot model must equal an id exactly. RESP-1 and " resp-1" miss, and the start falls back
  // to the first model instead of failing.
  for (const StartModelCase& c : std::vector<StartModelCase>{
           {"no boot model falls back to the first", "", "tollvane/chat-1"},
           {"boot model picks its provider", "resp-1", "tollvane-responses/resp-1"},
           {"case differs", "RESP-1", "tollvane/chat-1"},
           {"blanks around", " resp-1", "tollvane/chat-1"},
       }) {
    SCOPED_TRACE(c.name);
    auto doc = nlohmann::json::parse(buildOpenCodeConfig("http://h:1//", models, c.boot, ""));
    EXPECT_EQ(doc["model"], c.wantModel);
    EXPECT_EQ(doc["provider"]["tollvane"]["models"]["chat-1"]["name"], "Chat One");
    EXPECT_EQ(doc["provider"]["tollvane-responses"]["models"]["resp-1"]["name"], "resp-1")
        << "a blank display name falls back to the id";
    EXPECT_EQ(doc["provider"]["tollvane-responses"]["options"]["baseURL"], "http://h:1/v1");
    EXPECT_EQ(doc["provider"]["tollvane-responses"]["npm"], "@ai-sdk/openai");
  }
}

TEST_F(OpenCodeTest, NoModelsGivesEmptyProviderWithoutStartModel) {
  // A model with a blank id is dropped. That leaves no model at all, so the document has an empty
  // provider object and no model key.
  EXPECT_EQ(buildOpenCodeConfig(kGoldenBase, {model("  ")}, "", ""),
            R"({"$schema":"https://opencode.ai/config.json","provider":{}})");
}

TEST_F(OpenCodeTest, HtmlCharactersAreEscapedLikeTheToolExpects) {
  std::string doc = buildOpenCodeConfig(kGoldenBase, {model("a<b>&c")}, "", "");
  // Searched in the raw text, because parsing would turn the escapes back into the characters.
  EXPECT_NE(doc.find(R"("a\u003cb\u003e\u0026c")"), std::string::npos) << doc;
}

TEST_F(OpenCodeTest, TmuxModeWritesInstructionsIntoAPreparedHome) {
  // Must be set before launch() is called, which reads vars_ at that moment.
  vars_ = {
      {"TMUX", "/tmp/tmux-0/default,1,0"}, {"TOLLVANE_TERMINAL_MODE", "tmux"}, {"TOLLVANE_TMUX_SESSION", "work_1-a"}};
  auto env = prepareOpenCodeWithModels(kGoldenBase, kGoldenKey, goldenModels(), "", launch());
  ASSERT_TRUE(env.ok()) << env.error().message();
  const fs::path home = env->at(kPreparedHomeMarker);
  const fs::path file = home / "tmux-context.md";
  auto doc = nlohmann::json::parse(env->at("OPENCODE_CONFIG_CONTENT"));
  EXPECT_EQ(doc["instructions"], nlohmann::json::array({file.string()}));
  std::string text = readText(file);
  EXPECT_NE(text.find("tmux session work_1-a"), std::string::npos);
  EXPECT_NE(text.find("`tmux attach -t work_1-a`"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(fileMode(file), 0600u);
}

}  // namespace
}  // namespace tollvane::tools
