#include <gtest/gtest.h>

#include <fstream>

#include "cli/cmd/use/claude_aids.h"
#include "cli/internal/tools/tool.h"
#include "tests/support/temp_dir.h"

namespace tollvane::cmd {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

std::string usageLine(long long tokens) {
  return R"({"message":{"usage":{"cache_creation_input_tokens":)" + std::to_string(tokens) + "}}}";
}

class InflatedResumeTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir_;
  fs::path claude() const { return dir_.path() / "claude"; }
  void transcript(const std::string& project, const std::string& id, const std::vector<std::string>& lines) {
    fs::create_directories(claude() / "projects" / project);
    std::ofstream f(claude() / "projects" / project / (id + ".jsonl"), std::ios::binary);
    for (const auto& l : lines) f << l << "\n";
  }
};

TEST_F(InflatedResumeTest, FirstPositiveCountDecides) {
  transcript("p", "big", {"not json", R"({"message":{}})", usageLine(0), usageLine(100000), usageLine(5)});
  transcript("p", "edge", {usageLine(99999), usageLine(500000)});
  transcript("p", "none", {"{}", "[1,2]"});
  struct Case {
    Args args;
    long long tokens;
    bool warn;
  } cases[] = {
      {{"--resume", "big"}, 100000, true},
      {{"-r", "big"}, 100000, true},
      {{"--resume=big"}, 100000, true},
      {{"--resume=none", "--resume", "big"}, 100000, true},  // the later one wins
      {{"--resume", "big", "--resume=edge"}, 99999, false},
      {{"--resume=none"}, 0, false},
      {{"-r", "-p"}, 0, false},  // an option is no session id
      {{"--resume", "missing"}, 0, false},
      {{"--print", "hello"}, 0, false},
      {{}, 0, false},
  };
  for (const auto& c : cases) {
    InflatedResume r = claudeInflatedResume(c.args, claude());
    EXPECT_EQ(r.tokens, c.tokens) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.warn, c.warn) << ::testing::PrintToString(c.args);
  }
  EXPECT_FALSE(claudeInflatedResume({"--resume", "big"}, {}).warn) << "no Claude folder";
}

TEST_F(InflatedResumeTest, OnlyTheProjectsFolderIsRead) {
  // A transcript outside projects/<one folder>/ is out of reach of an id.
  std::ofstream(dir_.path() / "outside.jsonl") << usageLine(200000) << "\n";
  fs::create_directories(claude() / "projects" / "p");
  EXPECT_FALSE(claudeInflatedResume({"--resume", "../../../outside"}, claude()).warn);
  EXPECT_FALSE(claudeInflatedResume({"--resume", "..\\outside"}, claude()).warn);
  // The first project folder in name order holds the one read.
  transcript("b", "s", {usageLine(100001)});
  transcript("a", "s", {usageLine(7)});
  EXPECT_EQ(claudeInflatedResume({"-r", "s"}, claude()).tokens, 7);
}

TEST(TmuxAgentContext, AddsTheInstructionsToClaudesSystemPrompt) {
  const tools::Tool& claude = *tools::Find("claude");
  const tools::Tool& codex = *tools::Find("codex");
  const std::string ctx = "tmux context";
  struct Case {
    Args in, want;
  } cases[] = {
      {{}, {"--append-system-prompt", ctx}},
      {{"-p", "hi"}, {"--append-system-prompt", ctx, "-p", "hi"}},
      {{"--append-system-prompt", "be brief", "-p"}, {"--append-system-prompt", "be brief\n\n" + ctx, "-p"}},
      {{"--append-system-prompt", ""}, {"--append-system-prompt", ctx}},
      {{"--append-system-prompt=one", "--append-system-prompt=two"},
       {"--append-system-prompt=one", "--append-system-prompt=two\n\n" + ctx}},
      {{"--append-system-prompt="}, {"--append-system-prompt=" + ctx}},
      {{"-p", "--append-system-prompt"}, {"-p", "--append-system-prompt"}},  // no value: unchanged
      {{"--help"}, {"--help"}},
      {{"version"}, {"version"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(applyTmuxAgentContext(claude, c.in, ctx), c.want) << ::testing::PrintToString(c.in);
  }
  EXPECT_EQ(applyTmuxAgentContext(codex, {"-p"}, ctx), Args{"-p"});
  EXPECT_EQ(applyTmuxAgentContext(claude, {"-p"}, ""), Args{"-p"}) << "outside a tmux-mode launch";
}

}  // namespace
}  // namespace tollvane::cmd
