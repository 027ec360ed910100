#include "cli/internal/tools/cline.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "base/crypto.h"
#include "tests/tools/tools_test_util.h"
#include "tests/tools/writers2_fixture.h"

namespace tollvane::tools {
namespace {

using namespace tollvane::tools::testing;

class ClineTest : public WriterTest {
 protected:
  // The timestamp differs per run: golden files hold a placeholder.
  static std::string stableTime(const std::string& text) {
    static const std::regex ts(R"re("updatedAt":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)")re");
    return std::regex_replace(text, ts, R"("updatedAt":"<TIME>")");
  }
  static nlohmann::json readJSON(const fs::path& p) { return nlohmann::json::parse(readText(p)); }
};

TEST_F(ClineTest, DataFolderMatchesGoldenFiles) {
  env_.set(kClineModelEnv, " gpt-5.2 ");
  std::vector<Model> models = goldenModels();
  models.push_back(model("o4-mini", {"openai-response"}, "o4 mini"));
  auto env = prepareClineWithModels(kGoldenBase, kGoldenKey, models, launch());
  ASSERT_TRUE(env.ok()) << env.error().message();
  const fs::path home = preparedHome(*env);
  EXPECT_EQ(env->at("CLINE_DATA_DIR"), home.string());
  EXPECT_EQ(env->at("CLINE_PROVIDER_SETTINGS_PATH"), (home / "settings" / "providers.json").string());
  EXPECT_EQ(fileMode(home / "settings"), 0700u);
  expectGolden("cline/env.txt", envText(*env));
  expectGolden("cline/models.json", ownerOnlyText(home / "settings" / "models.json"));
  // providers.json carries the relay key: owner-only, like every file here.
  expectGolden("cline/providers.json", stableTime(ownerOnlyText(home / "settings" / "providers.json")));
}

TEST_F(ClineTest, ResponsesSelectionAndDataURLs) {
  env_.set(kClineModelEnv, "o3");
  const std::vector<Model> models = {model("o3", {"openai-response"}), model("vendor/GPT-5.1", {"openai-response"}),
                                     model("chat-a", {"openai", "openai-response"}), model("o4", {"OpenAI-Response"}),
                                     model("claude-x", {"anthropic"})};
  auto env = prepareClineWithModels(kGoldenBase, kGoldenKey, models, launch());
  ASSERT_TRUE(env.ok()) << env.error().message();
  const fs::path settings = preparedHome(*env) / "settings";
  const auto providers = readJSON(settings / "providers.json");
  EXPECT_EQ(providers["lastUsedProvider"], "openai-native");
  EXPECT_EQ(providers["providers"]["openai-native"]["settings"]["model"], "o3");
  EXPECT_EQ(providers["providers"]["lmstudio"]["settings"]["model"], "vendor/GPT-5.1");
  EXPECT_EQ(providers["providers"]["lmstudio"]["settings"]["apiKey"], kGoldenKey);

  const auto catalog = readJSON(settings / "models.json");
  struct Want {
    const char* provider;
    std::vector<std::string> ids;
  };
  for (const Want& w : {Want{"lmstudio", {"vendor/GPT-5.1", "chat-a"}}, Want{"openai-native", {"o3", "o4"}}}) {
    const auto& p = catalog["providers"][w.provider];
    const std::string url = p["provider"]["modelsSourceUrl"];
    const std::string prefix = "data:application/json;base64,";
    ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
    auto decoded = base::base64Decode(url.substr(prefix.size()));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(nlohmann::json::parse(*decoded), nlohmann::json(w.ids)) << w.provider;
    EXPECT_EQ(p["models"].size(), w.ids.size());
  }
  EXPECT_FALSE(catalog["providers"]["lmstudio"]["models"].contains("claude-x"));
}

TEST_F(ClineTest, OnlyGroupsWithModelsAreWritten) {
  env_.set(kClineModelEnv, "a");
  auto env = prepareClineWithModels(kGoldenBase, kGoldenKey, {model("a"), model("b")}, launch());
  ASSERT_TRUE(env.ok()) << env.error().message();
  const fs::path settings = preparedHome(*env) / "settings";
  EXPECT_EQ(readJSON(settings / "models.json")["providers"].size(), 1u);
  const auto providers = readJSON(settings / "providers.json");
  EXPECT_EQ(providers["providers"].size(), 1u);
  EXPECT_EQ(providers["lastUsedProvider"], "lmstudio");
}

TEST_F(ClineTest, RefusalsCreateNothing) {
  expectRefusals(kClineModelEnv, prepareClineWithModels,
                 {
                     {std::nullopt, "TOLLVANE_CLINE_MODEL is required"},
                     {"GPT-5.2", "Cline model \"GPT-5.2\" is absent from the compatible live catalog"},
                     {"claude-only", "Cline model \"claude-only\" is absent from the compatible live catalog"},
                 });
}

TEST(ClineBridgeTest, ResponsesGPTModelsUseTheChatProvider) {
  struct Case {
    Model m;
    bool want;
  };
  const Case cases[] = {
      {model("vendor/GPT-5.1", {"openai-response"}), true},
      {model(" gpt-4o ", {"openai-response"}), true},
      {model("a/b/ Gpt-x", {"openai-response"}), true},
      {model("gpt-5/o3", {"openai-response"}), false},
      {model("o3", {"openai-response"}), false},
      {model("gpt5", {"openai-response"}), false},
      {model("gpt-5", {"openai"}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(clineResponsesModelUsesChatBridge(c.m), c.want) << c.m.ID;
}

TEST(ClineTimestampTest, LocalTimeWithWholeSecondsAndOffset) {
  const auto t = std::chrono::system_clock::from_time_t(1797238800) + std::chrono::milliseconds(750);
  {
    testsupport::ScopedTimeZone zone("UTC0");
    EXPECT_EQ(clineTimestamp(t), "2026-12-14T09:00:00Z");
    zone.set("XST-05:30");
    EXPECT_EQ(clineTimestamp(t), "2026-12-14T14:30:00+05:30");
    zone.set("YST3");
    EXPECT_EQ(clineTimestamp(t), "2026-12-14T06:00:00-03:00");
  }
}

}  // namespace
}  // namespace tollvane::tools
