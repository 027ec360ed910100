/*
 * Checks the two ways a launch is prepared for Kimi. With launch models, a new home receives a
 * config.toml and the variables point at it; without models, a persistent home in the
 * configuration folder is handed over and nothing is written into it. The last test takes the TOML
 * text by itself and parses it back, so that quoting is judged by a real parser.
 */
#include "cli/internal/tools/kimi.h"

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include "tests/tools/tools_test_util.h"
#include "tests/tools/writers2_fixture.h"

namespace tollvane::tools {
namespace {

using namespace tollvane::tools::testing;

class KimiTest : public WriterTest {};

TEST_F(KimiTest, LaunchModelsGiveAPreparedHomeWithConfigTOML) {
  auto env = prepareKimiCodeWithModels(kGoldenBase, kGoldenKey, goldenModels(), launch());
  ASSERT_TRUE(env.ok()) << env.error().message();
  const fs::path home = preparedHome(*env);
  EXPECT_EQ(env->at(kKimiHomeEnv), home.string());
  expectGolden("kimi/env.txt", envText(*env));
  expectGolden("kimi/config.toml", ownerOnlyText(home / "config.toml"));
}

TEST_F(KimiTest, WithoutModelsThePersistentHomeIsHandedOverUntouched) {
  // Both entry points must agree: the one without a model list, and the one given an empty list.
  for (const auto& prepare : std::vector<std::function<base::Result<EnvMap>()>>{
           [this] { return prepareKimiCode(kGoldenBase, kGoldenKey, launch()); },
           [this] { return prepareKimiCodeWithModels(kGoldenBase, kGoldenKey, {}, launch()); }}) {
    auto env = prepare();
    ASSERT_TRUE(env.ok()) << env.error().message();
    const fs::path persistent = home_.configDir() / "kimi-code-home";
    EXPECT_EQ(*env, (EnvMap{{kKimiHomeEnv, persistent.string()}}));
    EXPECT_EQ(fileMode(persistent), 0700u);
    EXPECT_TRUE(fs::is_empty(persistent));
    EXPECT_EQ(preparedHomes(), 0u);
  }
}

TEST_F(KimiTest, PersistentHomeThatCannotBeCreated) {
  // A regular file in the place of a parent folder makes creating the home fail whatever the
  // user's rights are.
  writeText(home_.home() / "blocker", "a file where a folder should be");
  auto env = prepareKimiCode(kGoldenBase, kGoldenKey,
                             env_.launch(home_, config::Store(home_.home() / "blocker" / "tollvane")));
  ASSERT_FALSE(env.ok());
  EXPECT_EQ(env.error().message().rfind("create kimi-code-home: ", 0), 0u) << env.error().message();
}

TEST(KimiConfigTest, EveryIdReadsBackAsItsOwnTable) {
  Model big = model("vendor/model.v1");
  // The large window is set to show that it is not carried over: the loop below expects 128000 for
  // this model too.
  big.ContextWindow = 1000000;
  // The ids need different treatment as TOML keys: quotes, a backslash, a tab, a control character
  // and an empty key. The control character's literal is split in two because c is a hex digit,
  // and "\x01char" would be read as \x1c followed by "har".
  const std::vector<Model> models = {big, model("plain_id-2"), model("with \"quote\" \\ and\ttab"),
                                     model("ctl\x01"
                                           "char"),
                                     model("")};
  const std::string text = kimiConfigTOML(models);
  // Without the quotes the dot would split the id into nested tables. The next id has just
  // letters, digits, an underscore and a dash, which TOML allows as a bare key.
  EXPECT_NE(text.find("  [models.\"vendor/model.v1\"]\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  [models.plain_id-2]\n"), std::string::npos) << text;

  toml::table doc;
  ASSERT_NO_THROW(doc = toml::parse(text)) << text;
  ASSERT_EQ(doc.size(), 1u);
  const toml::table* tables = doc["models"].as_table();
  ASSERT_NE(tables, nullptr);
  // An equal count shows that no two ids fell together and that none was nested inside another.
  EXPECT_EQ(tables->size(), models.size());
  for (const auto& m : models) {
    SCOPED_TRACE(m.ID);
    auto t = (*tables)[m.ID];
    EXPECT_EQ(t["provider"].value<std::string>(), "__kimi_env__");
    EXPECT_EQ(t["model"].value<std::string>(), m.ID);
    EXPECT_EQ(t["display_name"].value<std::string>(), m.ID);
    EXPECT_EQ(t["max_context_size"].value<int64_t>(), 128000);
  }
}

}  // namespace
}  // namespace tollvane::tools
