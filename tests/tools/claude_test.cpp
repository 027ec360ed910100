#include <gtest/gtest.h>

#include "cli/internal/tools/claude.h"
#include "tests/tools/tools_test_util.h"

namespace tollvane::tools {
namespace {

std::vector<Model> models(std::initializer_list<const char*> ids) {
  std::vector<Model> out;
  for (const char* id : ids) out.push_back(Model{id});
  return out;
}

TEST(ClaudeParse, Table) {
  struct Case {
    const char* id;
    bool ok;
    const char* family;
    std::vector<long long> segs;
    long long build;
  } cases[] = {
      {"claude-opus-4-5-20251101", true, "opus", {4, 5}, 20251101},
      {"claude-sonnet-4-5", true, "sonnet", {4, 5}, 0},
      {"claude-opus-4", true, "opus", {4}, 0},
      {"claude-3-5-sonnet-20241022", false, "", {}, 0},
      {"claude-opus-20250101", false, "", {}, 0},
      {"claude-opus-4-5-thinking", false, "", {}, 0},
      {"claude-opus-4-5-1234567", true, "opus", {4, 5, 1234567}, 0},
      {"claude-opus-4-5-19700100", true, "opus", {4, 5, 19700100}, 0},
      {"gpt-4", false, "", {}, 0},
      {"claude-opus", false, "", {}, 0},
  };
  for (const auto& c : cases) {
    auto p = parseClaudeModelID(c.id);
    ASSERT_EQ(p.has_value(), c.ok) << c.id;
    if (!c.ok) continue;
    EXPECT_EQ(p->family, c.family) << c.id;
    EXPECT_EQ(p->version.segments, c.segs) << c.id;
    EXPECT_EQ(p->version.build, c.build) << c.id;
  }
}

TEST(ClaudeFamilyEnv, NewestPerFamilyWins) {
  struct Case {
    std::vector<Model> in;
    std::string wantOpus;
  } cases[] = {
      {models({"claude-opus-4-5-20251101", "claude-opus-4-5"}), "claude-opus-4-5"},
      {models({"claude-opus-4-5", "claude-opus-4-5-20251101"}), "claude-opus-4-5"},
      {models({"claude-opus-4-5-20240101", "claude-opus-4-1-20260101"}), "claude-opus-4-5-20240101"},
      {models({"claude-opus-4", "claude-opus-4-1"}), "claude-opus-4-1"},
      {models({"claude-opus-4-5", "claude-opus-4-5-1234567"}), "claude-opus-4-5-1234567"},
      {models({"claude-opus-4-5-20250101", "CLAUDE-OPUS-4-5-20250101"}), "claude-opus-4-5-20250101"},
  };
  for (const auto& c : cases) {
    EnvMap env = claudeFamilyDefaultEnv(c.in);
    EXPECT_EQ(env.at("ANTHROPIC_DEFAULT_OPUS_MODEL"), c.wantOpus);
  }
}

TEST(ClaudeFamilyEnv, AllEightVariablesAndNames) {
  EnvMap env = claudeFamilyDefaultEnv(models({"  Claude-Sonnet-4-5 ", "claude-haiku-4-5-20251001", "gpt-5"}));
  EXPECT_EQ(env.size(), 8u);
  EXPECT_EQ(env.at("ANTHROPIC_DEFAULT_SONNET_MODEL"), "Claude-Sonnet-4-5");
  EXPECT_EQ(env.at("ANTHROPIC_DEFAULT_SONNET_MODEL_NAME"), "Sonnet 4.5");
  EXPECT_EQ(env.at("ANTHROPIC_DEFAULT_HAIKU_MODEL_NAME"), "Haiku 4.5");
  EXPECT_EQ(env.at("ANTHROPIC_DEFAULT_OPUS_MODEL"), "");
  EXPECT_EQ(env.at("ANTHROPIC_DEFAULT_OPUS_MODEL_NAME"), "");
  EXPECT_EQ(env.at("ANTHROPIC_DEFAULT_FABLE_MODEL"), "");
  EXPECT_TRUE(claudeFamilyDefaultEnv({}).empty());
}

TEST(ClaudeFamilyEnv, ThroughTheCatalogueRow) {
  const Tool* claude = Find("claude");
  auto r = claude->PrepareWithModels("b", "k", models({"claude-opus-4"}), "ignored", launchEnvOf({}));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->at("ANTHROPIC_DEFAULT_OPUS_MODEL_NAME"), "Opus 4");
  auto t = claude->PrepareTransparentWithModels(models({"claude-opus-4"}), "", launchEnvOf({}));
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->at("ANTHROPIC_DEFAULT_OPUS_MODEL"), "claude-opus-4");
}

}  // namespace
}  // namespace tollvane::tools
