// Filtering of the tool's own words for a relayed launch.
#include <gtest/gtest.h>

#include "cli/cmd/use/tool_args.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::cmd {
namespace {

using W = std::vector<std::string>;

// Checks how a tool's own words are rewritten before launch: options that would redirect the
// model, key or provider are dropped, and some tools gain default words. A table maps each input
// to the exact output, order included, through toolArgsForLaunch; a second test covers the
// predicate for llxprt's key=value settings.
TEST(ToolArgsForLaunch, PerToolRules) {
  struct Case {
    std::string tool;
    // Whether an option swallows the next word differs by tool: continue's "--config" takes
    // "--foo" with it, while qwen-code's "--auth-type" leaves "--yolo" alone. For llxprt, "--set
    // model=x theme=dark" loses model=x, and the remaining pair is rejoined as "--set=theme=dark".
    W in, out;
  } cases[] = {
      {"openhands", {}, {"--override-with-envs"}},
      {"openhands", {"--override-with-envs", "-t"}, {"--override-with-envs", "-t"}},
      {"openclaw", {}, {"tui", "--local"}},
      {"openclaw", {"gateway"}, {"gateway"}},
      {"open-webui", {}, {"serve"}},
      {"codex", {}, {}},
      {"codex", {"resume"}, {"resume", "--all"}},
      {"codex", {"resume", "abc"}, {"resume", "abc"}},
      {"codex", {"-p", "work", "resume"}, {"resume", "--all"}},
      {"codex", {"-p", "--", "-p", "x"}, {"--", "-p", "x"}},
      {"codex", {"--", "resume"}, {"--", "resume"}},
      {"codex", {"--profile=work", "exec"}, {"exec"}},
      {"codex", {"-pwork"}, {}},
      {"codex", {"-q"}, {"-q"}},
      {"cline", {"--model", "gpt-5", "--verbose"}, {"--verbose"}},
      {"cline", {"--verbose", "-m"}, {"--verbose"}},
      {"cline", {"-mgpt", "--key=abc", "-x"}, {"-x"}},
      {"continue", {"--config", "--foo"}, {}},
      {"droid", {"--settings=x", "exec"}, {"exec"}},
      {"llxprt", {"--set", "model=x", "theme=dark", "--yolo"}, {"--set=theme=dark", "--yolo"}},
      {"llxprt", {"--set", "--yolo"}, {"--set", "--yolo"}},
      {"llxprt", {"--set=Base-URL =http"}, {}},
      {"llxprt", {"--set=theme"}, {"--set=theme"}},
      {"llxprt", {"--provider", "openai", "-m", "x", "--key-name=k", "go"}, {"go"}},
      {"qwen-code", {"--auth-type", "--yolo"}, {"--yolo", "--auth-type=openai"}},
      {"qwen-code", {"--auth-type", "qwen", "x"}, {"x", "--auth-type=openai"}},
      {"qwen-code", {}, {"--auth-type=openai"}},
      {"aider", {"--model", "gpt-5"}, {"--model", "gpt-5"}},
  };
  for (const auto& c : cases) {
    auto tool = tools::Lookup(c.tool);
    // Must stop the test here, since the next line dereferences the lookup result.
    ASSERT_TRUE(tool.ok()) << c.tool;
    EXPECT_EQ(toolArgsForLaunch(**tool, c.in), c.out) << c.tool << " " << ::testing::PrintToString(c.in);
  }
}

TEST(ToolArgsForLaunch, LlxprtRoutingSettings) {
  // Keys match after trimming and without regard to case, and an empty value still counts.
  for (const char* yes : {"model=x", " API-KEY =k", "base-url=", "auth-keyfile=/f", "provider=p", "auth-key-name=n"}) {
    EXPECT_TRUE(isLlxprtRoutingSetting(yes)) << yes;
  }
  // The whole key must match and an "=" is required, so "models=x" and a bare "model" are both
  // refused.
  for (const char* no : {"model", "theme=dark", "models=x", "=x"}) EXPECT_FALSE(isLlxprtRoutingSetting(no)) << no;
}

}  // namespace
}  // namespace tollvane::cmd
