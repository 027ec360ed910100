// The text helpers shared by the catalogue, the launch and the command table.
#include "cli/internal/tools/strutil.h"

#include <gtest/gtest.h>

namespace tollvane::tools {
namespace {

using W = std::vector<std::string>;

TEST(Split, PartsKeepEmptiesFieldsDropThem) {
  EXPECT_EQ(splitString("a,,b,", ','), (W{"a", "", "b", ""}));
  EXPECT_EQ(splitString("", ','), W{""});
  struct Case {
    std::string in, seps;
    W want;
  } cases[] = {
      {"log list", " ", {"log", "list"}},
      {"  demand   my ", " ", {"demand", "my"}},
      {"openrouter/anthropic:claude-3", "/:", {"openrouter", "anthropic", "claude-3"}},
      {"//::", "/:", {}},
      {"", " ", {}},
      {"plain", "", {"plain"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitFields(c.in, c.seps), c.want) << c.in;
}

}  // namespace
}  // namespace tollvane::tools
