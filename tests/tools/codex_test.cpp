#include "cli/internal/tools/codex.h"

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

// What `codex debug models --bundled` prints, cut down to two entries.
const char* kMetadata = R"({"models":[
 {"slug":"gpt-5.1","display_name":"GPT-5.1","description":"Older flagship","default_reasoning_level":"medium",
  "supported_reasoning_levels":[{"effort":"low","description":"Fast"},{"effort":"high","description":"Deep"}],
  "visibility":"list","supported_in_api":true,"priority":2,"context_window":272000,"shell_type":"shell_command",
  "additional_speed_tiers":["fast"],"service_tiers":["flex"],"support_verbosity":true,"default_verbosity":"low",
  "availability_nux":{"message":"new <model> & more"},"upgrade":"gpt-5.2"},
 {"slug":"gpt-5.2","display_name":"GPT-5.2","description":"Flagship","default_reasoning_level":"high",
  "supported_reasoning_levels":[{"effort":"medium","description":"Balanced"},{"effort":"high","description":"Deep"}],
  "visibility":"list","supported_in_api":true,"priority":1,"context_window":400000,"shell_type":"shell_command",
  "additional_speed_tiers":[],"service_tiers":[],"support_verbosity":true,"default_verbosity":"medium",
  "availability_nux":null,"upgrade":null}
]})";

class CodexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    calls_ = std::make_shared<int>(0);
    auto calls = calls_;
    metadata_ = [calls]() -> base::Result<std::string> {
      ++*calls;
      return std::string(kMetadata);
    };
  }

  fs::path persistent() const { return home_.configDir() / "codex-home"; }
  std::string norm(const std::string& s) const { return normalize(s, home_.home()); }
  size_t preparedHomes() const { return preparedHomesIn(home_.configDir()); }

  // A launch on the test's folder with exactly these variables.
  LaunchEnv launch(std::map<std::string, std::string> vars = {}) const {
    LaunchEnv env = launchEnvOf(std::move(vars), config::Store(home_.configDir()));
    env.probes().codexModelMetadata = metadata_;
    return env;
  }

  TempHome home_;
  std::shared_ptr<int> calls_;
  std::function<base::Result<std::string>()> metadata_;
};

TEST_F(CodexTest, RelayLaunchWithCatalogueMatchesGoldenFiles) {
  auto env = prepareCodexWithModels(kGoldenBase, kGoldenKey, goldenModels(), "gpt-5.2", launch());
  ASSERT_TRUE(env.ok()) << env.error().message();

  const fs::path prepared = env->at(kPreparedHomeMarker);
  EXPECT_EQ(prepared.parent_path(), home_.configDir() / "sessions");
  EXPECT_EQ(env->at("CODEX_HOME"), persistent().string());
  const std::string profile = "tollvane-" + prepared.filename().string();
  EXPECT_EQ(env->at(kPreparedArgvJSONMarker), "[\"--profile\",\"" + profile + "\"]");
  EXPECT_EQ(env->size(), 3u);

  expectGolden("codex/relay/config.toml", norm(readText(prepared / "config.toml")));
  expectGolden("codex/relay/models.json", norm(readText(prepared / "models.json")));
  expectGolden("codex/auth.json", readText(prepared / "auth.json"));
  expectGolden("codex/persistent-config.toml", readText(persistent() / "config.toml"));
  EXPECT_EQ(readText(persistent() / "auth.json"), readText(prepared / "auth.json"));

  const fs::path copy = persistent() / (profile + ".config.toml");
  EXPECT_EQ(readText(copy), readText(prepared / "config.toml"));
  EXPECT_EQ(readText(prepared / kCodexProfileRecordFile), copy.string());
  EXPECT_TRUE(fs::is_directory(persistent() / "sessions"));
  EXPECT_TRUE(fs::is_directory(persistent() / "archived_sessions"));

  EXPECT_EQ(fileMode(prepared / "auth.json"), 0600u);
  EXPECT_EQ(fileMode(prepared / "config.toml"), 0644u);
  EXPECT_EQ(fileMode(prepared / "models.json"), 0644u);
  EXPECT_EQ(fileMode(persistent() / "config.toml"), 0644u);
  EXPECT_EQ(fileMode(copy), 0600u);
  EXPECT_EQ(fileMode(persistent()), 0700u);

  // The relay key is handed over through the environment only.
  for (const fs::path& f : {prepared / "config.toml", prepared / "models.json", prepared / "auth.json", copy}) {
    EXPECT_EQ(readText(f).find(kGoldenKey), std::string::npos) << f;
  }
  // The clean-up of the launch removes the profile copy and the home.
  EXPECT_TRUE(removePreparedCodexProfile(prepared, launch().config()).ok());
  EXPECT_FALSE(fs::exists(copy));
}

TEST_F(CodexTest, TransparentLaunchWithCatalogueMatchesGoldenFile) {
  auto env = prepareCodexTransparentWithModels(goldenModels(), "claude-sonnet-4-5", launch());
  ASSERT_TRUE(env.ok()) << env.error().message();
  const fs::path prepared = env->at(kPreparedHomeMarker);
  expectGolden("codex/transparent/config.toml", norm(readText(prepared / "config.toml")));
  EXPECT_EQ(readText(prepared / "auth.json").find(kGoldenKey), std::string::npos);
}

TEST_F(CodexTest, LaunchWithoutCatalogueKeepsUserDefaultsInPersistentHome) {
  writeText(persistent() / "config.toml",
            "model = \"gpt-5.1\"\nmodel_reasoning_effort = \"low\"\n[tui]\ntheme = \"dark\"\n");
  auto env = prepareCodex(kGoldenBase, kGoldenKey, launch());
  ASSERT_TRUE(env.ok()) << env.error().message();
  EXPECT_EQ(*env, (EnvMap{{"CODEX_HOME", persistent().string()}}));
  expectGolden("codex/relay-no-catalogue/config.toml", readText(persistent() / "config.toml"));
  EXPECT_FALSE(fs::exists(persistent() / "models.json"));
  EXPECT_EQ(*calls_, 0) << "a launch without a catalogue never runs the metadata command";

  // The next launch finds the same defaults again.
  ASSERT_TRUE(prepareCodex(kGoldenBase, kGoldenKey, launch()).ok());
  expectGolden("codex/relay-no-catalogue/config.toml", readText(persistent() / "config.toml"));
}

TEST_F(CodexTest, ChosenReasoningLevelWinsAndPersistentEffortIsInherited) {
  writeText(persistent() / "config.toml", "model_reasoning_effort = \"low\"\n");
  {
    auto env = prepareCodexWithModels(kGoldenBase, kGoldenKey, goldenModels(), "gpt-5.2", launch());
    ASSERT_TRUE(env.ok()) << env.error().message();
    std::string cfg = readText(fs::path(env->at(kPreparedHomeMarker)) / "config.toml");
    EXPECT_NE(cfg.find("model = \"gpt-5.2\"\nmodel_reasoning_effort = \"low\"\n"), std::string::npos) << cfg;
  }
  // The catalogue launch replaced the persistent config by its comment line.
  writeText(persistent() / "config.toml", "model_reasoning_effort = \"low\"\n");
  auto env = prepareCodexWithModels(kGoldenBase, kGoldenKey, goldenModels(), "gpt-5.2",
                                    launch({{"TOLLVANE_REASONING_LEVEL", "  high "}}));
  ASSERT_TRUE(env.ok());
  std::string cfg = readText(fs::path(env->at(kPreparedHomeMarker)) / "config.toml");
  EXPECT_NE(cfg.find("model_reasoning_effort = \"high\"\n"), std::string::npos) << cfg;
}

TEST_F(CodexTest, ModelCatalogueSkipsEmptyAndRepeatedIdsAndClearsUnknownModels) {
  fs::path dir = home_.home() / "cat";
  fs::create_directories(dir);
  auto path = writeCodexModelCatalog(dir, {model("a"), model("  "), model("a"), model("gpt-5.2")}, launch());
  ASSERT_TRUE(path.ok()) << path.error().message();
  auto doc = nlohmann::json::parse(readText(*path));
  ASSERT_EQ(doc["models"].size(), 2u);
  const auto& a = doc["models"][0];
  EXPECT_EQ(a["slug"], "a");
  EXPECT_EQ(a["display_name"], "a");
  EXPECT_EQ(a["priority"], 1);
  EXPECT_EQ(a["shell_type"], "shell_command") << "copied from the first metadata entry";
  EXPECT_EQ(a["context_window"], 272000);
  EXPECT_TRUE(a["default_reasoning_level"].is_null());
  EXPECT_EQ(a["supported_reasoning_levels"], nlohmann::json::array());
  EXPECT_EQ(a["additional_speed_tiers"], nlohmann::json::array());
  EXPECT_EQ(a["support_verbosity"], false);
  EXPECT_TRUE(a["upgrade"].is_null());
  const auto& b = doc["models"][1];
  EXPECT_EQ(b["slug"], "gpt-5.2");
  EXPECT_EQ(b["priority"], 4);
  EXPECT_EQ(b["default_reasoning_level"], "high") << "a known model keeps its own levels";
  EXPECT_EQ(b["description"], "Available through Tollvane");

  auto none = writeCodexModelCatalog(dir, {model(" ")}, launch());
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "write Codex model catalog: no usable model ids");
}

TEST_F(CodexTest, BrokenPersistentConfigFailsEveryLaunchThatReadsIt) {
  writeText(persistent() / "config.toml", "model = [unclosed\n");
  auto plain = prepareCodex(kGoldenBase, kGoldenKey, launch());
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().message().rfind("parse existing Codex config: ", 0), 0u) << plain.error().message();

  auto withCatalogue = prepareCodexWithModels(kGoldenBase, kGoldenKey, goldenModels(), "gpt-5.2", launch());
  ASSERT_FALSE(withCatalogue.ok());
  EXPECT_EQ(withCatalogue.error().message().rfind("parse existing Codex config: ", 0), 0u);
  EXPECT_EQ(preparedHomes(), 0u) << "a failed preparation removes its prepared home";

  // A character outside ASCII in a bare key gives the parse error (toml++
  // itself would run into undefined behaviour on it).
  writeText(persistent() / "config.toml", "# r\xc3\xa9glages\nmodel = \"gpt\"\nr\xc3\xa9sum\xc3\xa9 = 1\n");
  plain = prepareCodex(kGoldenBase, kGoldenKey, launch());
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(
      plain.error().message(),
      "parse existing Codex config: toml: line 3: a character outside ASCII may only stand in a string or comment");

  // A chosen level means the persistent effort is not needed.
  EXPECT_TRUE(prepareCodexWithModels(kGoldenBase, kGoldenKey, goldenModels(), "gpt-5.2",
                                     launch({{"TOLLVANE_REASONING_LEVEL", "medium"}}))
                  .ok());
}

TEST_F(CodexTest, MetadataFailureStopsCatalogueLaunch) {
  metadata_ = []() -> base::Result<std::string> { return base::Error::New("exec: \"codex\": not found"); };
  auto env = prepareCodexWithModels(kGoldenBase, kGoldenKey, goldenModels(), "gpt-5.2", launch());
  ASSERT_FALSE(env.ok());
  EXPECT_EQ(env.error().message(),
            "read bundled Codex model metadata (update Codex CLI if `debug models --bundled` is unavailable): "
            "exec: \"codex\": not found");
  EXPECT_EQ(preparedHomes(), 0u);

  metadata_ = []() -> base::Result<std::string> { return std::string("{\"models\":[]}"); };
  auto empty = prepareCodexWithModels(kGoldenBase, kGoldenKey, goldenModels(), "gpt-5.2", launch());
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message(), "parse bundled Codex model metadata: catalog contains no models");
}

TEST_F(CodexTest, TmuxLaunchAddsDeveloperInstructions) {
  auto env = prepareCodexWithModels(kGoldenBase, kGoldenKey, goldenModels(), "gpt-5.2",
                                    launch({{"TMUX", "/tmp/tmux-0/default,1,0"},
                                            {"TOLLVANE_TERMINAL_MODE", "tmux"},
                                            {"TOLLVANE_TMUX_SESSION", "work 1"}}));
  ASSERT_TRUE(env.ok()) << env.error().message();
  expectGolden("codex/relay-tmux/config.toml", norm(readText(fs::path(env->at(kPreparedHomeMarker)) / "config.toml")));
}

TEST(CodexDefaults, EncodesOnlyNonEmptyKeysAsValidTOML) {
  EXPECT_EQ(*encodeCodexUserDefaults("", ""), "");
  EXPECT_EQ(*encodeCodexUserDefaults("m", ""), "model = \"m\"\n");
  EXPECT_EQ(*encodeCodexUserDefaults("", "high"), "model_reasoning_effort = \"high\"\n");
  EXPECT_EQ(*encodeCodexUserDefaults("a\"b\\c\x01", "x"),
            "model = \"a\\\"b\\\\c\\u0001\"\nmodel_reasoning_effort = \"x\"\n");
}

}  // namespace
}  // namespace tollvane::tools
