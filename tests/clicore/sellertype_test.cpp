// The seller channel types: aliases in any case resolve, labels of canonical
// types, and the offered choices.
#include <gtest/gtest.h>

#include "cli/internal/sellertype/sellertype.h"

namespace tollvane::sellertype {
namespace {

TEST(SellerType, Resolve) {
  struct Case {
    std::string input, type;
    bool found;
  };
  // Input is trimmed and matched whole, so "openai2" does not pass as "openai". A miss gives an
  // empty type along with false.
  const std::vector<Case> cases = {
      {" claude ", "anthropic", true}, {"CLAUDE", "anthropic", true},   {"Bedrock", "aws", true},
      {"GROK", "xai", true},           {"vertexai", "vertex_ai", true}, {"", "", false},
      {"openai2", "", false},          {"antigravity", "", false},
  };
  for (const auto& c : cases) {
    auto [type, found] = Resolve(c.input);
    EXPECT_EQ(type, c.type) << c.input;
    EXPECT_EQ(found, c.found) << c.input;
  }
}

TEST(SellerType, LabelsAndChoices) {
  EXPECT_EQ(Label("anthropic"), "claude");
  EXPECT_EQ(Label("xai"), "xai");
  EXPECT_EQ(Label("vertex_ai"), "vertex");
  // Label does not resolve aliases: text that is no canonical type with a label of its own comes
  // back trimmed and in lower case.
  EXPECT_EQ(Label("claude"), "claude");
  EXPECT_EQ(Label("grok"), "grok");
  EXPECT_EQ(Label("  SomeThing "), "something");
  EXPECT_EQ(Label("   "), "");
  const auto choices = Choices();
  EXPECT_EQ(choices,
            (std::vector<std::string>{"openai", "claude", "gemini", "codex", "vertex", "aws", "xai", "deepseek"}));
  // An offered choice must survive the round trip, as "claude" does by resolving to "anthropic",
  // whose label is "claude".
  for (const auto& c : choices) EXPECT_EQ(Label(Resolve(c).first), c);
}

}  // namespace
}  // namespace tollvane::sellertype
