/*
 * Checks the configuration written for Vibe at two levels. The fixture tests run
 * prepareVibeWithModels on a temporary home and look at the returned variables, the files and the
 * refusals. The others call vibeConfigTOML directly and either compare its text or parse it again
 * with toml++, so that escaping is judged by a real reader.
 */
#include "cli/internal/tools/vibe.h"

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include "tests/tools/tools_test_util.h"
#include "tests/tools/writers2_fixture.h"

namespace tollvane::tools {
namespace {

using namespace tollvane::tools::testing;

class VibeTest : public WriterTest {};

TEST_F(VibeTest, PreparedHomeMatchesGoldenFiles) {
  env_.set(kVibeModelEnv, "gpt-5.2");
  auto env = prepareVibeWithModels(kGoldenBase, kGoldenKey, goldenModels(), launch());
  ASSERT_TRUE(env.ok()) << env.error().message();
  const fs::path home = preparedHome(*env);
  EXPECT_EQ(env->at("VIBE_HOME"), home.string());
  expectGolden("vibe/env.txt", envText(*env));
  // Unlike the variables, this text is compared without path normalisation, so a path of the
  // temporary home in it would break the match.
  expectGolden("vibe/config.toml", ownerOnlyText(home / "config.toml"));
}

// With no models there is no [[models]] table at all, but active_model is still written. The
// provider entry names the variable that holds the key, not the key.
TEST(VibeConfigTest, WithoutModelsOnlyHeaderAndProvider) {
  EXPECT_EQ(vibeConfigTOML("http://h/v1", "m", {}),
            "active_model = \"m\"\nenable_telemetry = false\n\n[[providers]]\nname = \"tollvane\"\n"
            "api_base = \"http://h/v1\"\napi_key_env_var = \"TOLLVANE_RELAY_KEY\"\nbackend = \"generic\"\n\n");
}

// Ids a Go-style quote would write with escapes TOML does not know
// (\a, \v, \x00): every one must still read back as itself.
TEST(VibeConfigTest, EveryModelIdReadsBackAsValidTOML) {
  // The first id needs its explicit length of 8: built from a plain literal, the string would end
  // at the NUL after "nul".
  const std::vector<std::string> ids = {
      std::string("nul\0byte", 8), "bell\a",        "vtab\v",       "esc\x1b[0m",          "del\x7f",
      "quote\"back\\slash",        "tab\tnl\ncr\r", "ünïcode-模型", "line\xe2\x80\xa8sep", "ff\fbs\b"};
  std::vector<Model> models;
  for (const auto& id : ids) models.push_back(model(id));
  const std::string text = vibeConfigTOML("http://h/v1", ids[0], models);
  toml::table doc;
  ASSERT_NO_THROW(doc = toml::parse(text)) << text;
  EXPECT_EQ(doc["active_model"].value<std::string>(), ids[0]);
  const toml::array* list = doc["models"].as_array();
  ASSERT_NE(list, nullptr);
  // Entries must come back in the order given, one for each id, because the loop compares by
  // index.
  ASSERT_EQ(list->size(), ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    const toml::table* t = (*list)[i].as_table();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ((*t)["name"].value<std::string>(), ids[i]) << i;
    EXPECT_EQ((*t)["alias"].value<std::string>(), ids[i]) << i;
    EXPECT_EQ((*t)["provider"].value<std::string>(), "tollvane");
  }
  EXPECT_EQ(doc["providers"][0]["api_key_env_var"].value<std::string>(), "TOLLVANE_RELAY_KEY");
}

// The lone byte 0xFF comes back as U+FFFD, which is EF BF BD in UTF-8, and the text before it is
// kept.
TEST(VibeConfigTest, InvalidUTF8IsReplacedSoTheFileStillParses) {
  const std::string text = vibeConfigTOML("http://h/v1", "bad\xff", {});
  toml::table doc;
  ASSERT_NO_THROW(doc = toml::parse(text)) << text;
  EXPECT_EQ(doc["active_model"].value<std::string>(), "bad\xef\xbf\xbd");
}

// A value of only a tab and a space is refused with the same message as an unset variable.
// expectRefusals also checks that no prepared home is left.
TEST_F(VibeTest, MissingModelCreatesNothing) {
  expectRefusals(kVibeModelEnv, prepareVibeWithModels,
                 {{std::nullopt, "TOLLVANE_VIBE_MODEL is required"}, {"\t ", "TOLLVANE_VIBE_MODEL is required"}});
}

}  // namespace
}  // namespace tollvane::tools
