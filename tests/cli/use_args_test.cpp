// The words of `tollvane use`: help requests, option parsing and the help text.
#include <gtest/gtest.h>

#include "cli/cmd/use/use_args.h"

namespace tollvane::cmd {
namespace {

using W = std::vector<std::string>;

TEST(UseArgs, WantsHelp) {
  struct Case {
    W words;
    bool help;
  } cases[] = {
      {{"--help"}, true},
      {{"-h"}, true},
      {{"help"}, true},
      {{"claude", "help"}, false},       // a second positional, not help
      {{"claude", "--", "-h"}, false},   // after "--" it belongs to the tool
      {{"--group", "help"}, false},      // the group's value
      {{"--model", "x", "help"}, true},  // the model value is skipped
      {{"-help"}, false},
      {{"--help=1"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wantsUseHelp(c.words), c.help) << ::testing::PrintToString(c.words);
  }
}

TEST(UseArgs, ParsesOptions) {
  struct Case {
    W words;
    std::string tool, group, model;
    bool pickGroup = false, pickModel = false, sanitize = false;
    std::optional<bool> transparent;
    W toolArgs;
  } cases[] = {
      {{"--model", "claude"}, "claude", "", "", false, true},
      {{"--model", "gpt-5", "claude"}, "claude", "", "gpt-5"},
      {{"claude", "--model", "codex"}, "claude", "", "codex"},
      {{"--group", "--model", "x", "claude"}, "claude", "", "x", true, false},
      {{"--group", "a", "--group", "b", "codex"}, "codex", "b"},
      {{"--group=", "codex"}, "codex", "", "", true},
      {{"codex", "-model=gpt", "---channel", "fast"}, "codex", "fast", "gpt"},
      {{"claude", "--sanitize=0"}, "claude"},
      {{"claude", "--sanitize"}, "claude", "", "", false, false, true},
      {{"claude", "--transparent=false"}, "claude", "", "", false, false, false, false},
      {{"claude", "--", "--transparent"}, "claude", "", "", false, false, false, std::nullopt, {"--transparent"}},
      {{"aider", "--model", "m", "--model"}, "aider", "", "m", false, true},
      {{"--", "--version"}, "", "", "", false, false, false, std::nullopt, {"--version"}},
  };
  for (const auto& c : cases) {
    auto r = parseUseArgsWithTransparent(c.words);
    ASSERT_TRUE(r.ok()) << ::testing::PrintToString(c.words) << ": " << r.error().message();
    EXPECT_EQ(r->tool, c.tool) << ::testing::PrintToString(c.words);
    EXPECT_EQ(r->group, c.group) << ::testing::PrintToString(c.words);
    EXPECT_EQ(r->model, c.model) << ::testing::PrintToString(c.words);
    EXPECT_EQ(r->pickGroup, c.pickGroup) << ::testing::PrintToString(c.words);
    EXPECT_EQ(r->pickModel, c.pickModel) << ::testing::PrintToString(c.words);
    EXPECT_EQ(r->sanitize, c.sanitize) << ::testing::PrintToString(c.words);
    EXPECT_EQ(r->transparent, c.transparent) << ::testing::PrintToString(c.words);
    EXPECT_EQ(r->toolArgs, c.toolArgs) << ::testing::PrintToString(c.words);
  }
}

TEST(UseArgs, RefusesBadWords) {
  const std::string usage =
      "usage: tollvane use <tool> [--group <name>|--channel <name>] [--model <id>] [--sanitize] [-- tool args...]";
  struct Case {
    W words;
    std::string message;
  } cases[] = {
      {{"claude", "help"}, usage},
      {{"claude", "--transparent", "false"}, usage},
      {{"--group", "a", "--channel"}, "--group and --channel are aliases; use only one"},
      {{"--channel=a", "--group=b"}, "--group and --channel are aliases; use only one"},
      {{"claude", "--model="}, "--model needs a value, e.g. --model gpt-5.1"},
      {{"claude", "--sanitize=yes"},
       "--sanitize=\"yes\" is not a valid true/false value — use --sanitize or --sanitize=false"},
      {{"claude", "--sanitize="},
       "--sanitize=\"\" is not a valid true/false value — use --sanitize or --sanitize=false"},
      {{"claude", "--transparent=no"}, "--transparent=\"no\" is not a valid true/false value"},
      {{"claude", "--verbose"},
       "unknown flag \"--verbose\" (use `--` before tool flags: `tollvane use <tool> -- --verbose ...`)"},
      {{"claude", "-"}, "unknown flag \"-\" (use `--` before tool flags: `tollvane use <tool> -- - ...`)"},
  };
  for (const auto& c : cases) {
    auto r = parseUseArgsWithTransparent(c.words);
    ASSERT_FALSE(r.ok()) << ::testing::PrintToString(c.words);
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(UseArgs, TruthValues) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_EQ(parseTruthValue(t), true) << t;
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_EQ(parseTruthValue(f), false) << f;
  for (const char* bad : {"", "yes", "no", "tRUE", "2"}) EXPECT_EQ(parseTruthValue(bad), std::nullopt) << bad;
}

TEST(UseArgs, HelpTextHoldsItsSections) {
  const std::string text(useHelpText());
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  std::size_t at = 0;
  for (const char* section : {"tollvane use", "USAGE", "--transparent[=false]", "-- tool args...", "ARGUMENTS",
                              "deepseek-harness", "FLAGS", "--channel <name>", "--sanitize", "SAFETY PREFERENCES",
                              "TERMINAL", "terminal_mode", "EXAMPLES", "127.0.0.1:30141"}) {
    auto pos = text.find(section, at);
    ASSERT_NE(pos, std::string::npos) << section;
    at = pos;
  }
}

}  // namespace
}  // namespace tollvane::cmd
