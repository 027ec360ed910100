// Launch models: chat capability, endpoint types, the Claude rule, order,
// picker choices, the model variable and model options given to a tool.
#include <gtest/gtest.h>

#include "base/platform/process.h"
#include "cli/cmd/use/launch_models.h"
#include "fake_context.h"
#include "launch_fixture.h"
#include "tests/support/temp_dir.h"

namespace tollvane::cmd {
namespace {

// Keeps the order of the models, so one comparison of the result checks filtering, sorting and
// dropped repeats together.
std::vector<std::string> ids(const std::vector<tools::Model>& models) {
  std::vector<std::string> out;
  for (const auto& m : models) out.push_back(m.ID);
  return out;
}

TEST(LaunchModels, ChatCapability) {
  // The empty list passes through the second argument alone. The calls below pass false, so there
  // the listed types decide.
  EXPECT_TRUE(chatCapable({}, true));
  // One embeddings entry outweighs the chat type listed beside it.
  EXPECT_FALSE(chatCapable({"openai", "embeddings"}, false));
  // Type names match without regard to case.
  EXPECT_TRUE(chatCapable({"OpenAI"}, false));
  EXPECT_TRUE(chatCapable({"openai-response-compact"}, false));
  EXPECT_FALSE(chatCapable({"something-else"}, false));
}

TEST(LaunchModels, ClaudeRule) {
  const auto& codex = tool("codex");
  // The word may start the id or follow a slash, colon or dot. Case and outer spaces do not
  // matter, so " Claude-X " matches too.
  for (const char* id : {"claude-sonnet-4", "anthropic/claude-3-opus", "bedrock:us.claude-x", "claude", " Claude-X "}) {
    EXPECT_TRUE(modelUnavailableForTool(&codex, id)) << id;
  }
  // The word must be whole, which spares "claudette", and a hyphen before it does not count as a
  // separator, which spares "my-claude-x".
  for (const char* id : {"claudette", "my-claude-x", "gpt-5"}) EXPECT_FALSE(modelUnavailableForTool(&codex, id)) << id;
  EXPECT_FALSE(modelUnavailableForTool(&tool("claude"), "claude-opus-4"));
  // Without a tool there is nothing to restrict, so a null pointer is a valid argument.
  EXPECT_FALSE(modelUnavailableForTool(nullptr, "claude-opus-4"));
}

TEST(LaunchModels, OrderForClaudeWithPreferredModel) {
  Catalog cat{entry("gpt-5", {"anthropic"}), entry("Claude-Opus", {"anthropic"}), entry("claude-haiku", {"anthropic"}),
              entry("my-model", {"anthropic"})};
  // The preferred model leads, then the Claude models, then the rest. Inside a group the order is
  // by bytes: "Claude-Opus" precedes "claude-haiku" because capitals sort first, while a sort that
  // ignored case would swap them.
  EXPECT_EQ(ids(launchModelsForTool(tool("claude"), cat, "my-model")),
            (std::vector<std::string>{"my-model", "Claude-Opus", "claude-haiku", "gpt-5"}));
}

TEST(LaunchModels, FiltersByEndpointAndDropsRepeats) {
  // claude-x also lists the openai type, yet aider's list below leaves it out, since the Claude
  // rule applies on top of the endpoint filter. The emb and compact entries reach neither tool.
  Catalog cat{entry("b-openai", {"openai"}),
              entry("a-any"),
              entry("emb", {"embeddings"}),
              entry("compact", {"openai-response-compact"}),
              entry("claude-x", {"anthropic", "openai"}),
              entry("dup\x1b[31m", {"anthropic"}),
              entry("dup", {"anthropic"})};
  // Index 5 is the entry whose id carries a terminal escape. Once that is stripped, both last
  // entries read "dup", and this owner shows which of the two was kept: the first.
  cat[5].OwnedBy = "first";
  auto claude = launchModelsForTool(tool("claude"), cat, "");
  EXPECT_EQ(ids(claude), (std::vector<std::string>{"claude-x", "a-any", "dup"}));
  EXPECT_EQ(claude.back().OwnedBy, "first");
  // aider reaches the OpenAI chat type and the entries without a type list.
  EXPECT_EQ(ids(launchModelsForTool(tool("aider"), cat, "")), (std::vector<std::string>{"a-any", "b-openai"}));
}

TEST(LaunchModels, AbsentTypeListServesEveryTypeButAGivenEmptyListIsNoChatModel) {
  api::RelayModel absent = entry("absent");
  api::RelayModel empty = entry("empty");
  // Both entries hold an empty type list. Only this flag tells a list that was sent empty from one
  // that was not sent.
  empty.EndpointTypesGiven = true;
  EXPECT_TRUE(chatCapable(absent));
  EXPECT_FALSE(chatCapable(empty));
  const Catalog cat{absent, empty};
  for (const char* name : {"claude", "codex", "aider", "gemini"}) {
    auto launch = launchModelsForTool(tool(name), cat, "");
    EXPECT_EQ(ids(launch), std::vector<std::string>{"absent"}) << name;
    EXPECT_TRUE(catalogSupportsToolEndpoint(cat, tool(name))) << name;
    // Alone in a catalogue, the empty entry gives no tool an endpoint, so the support seen above
    // comes from "absent".
    EXPECT_FALSE(catalogSupportsToolEndpoint(Catalog{empty}, tool(name))) << name;
  }
  EXPECT_EQ(chatModels(cat, ""), std::vector<std::string>{"absent"});
  EXPECT_EQ(chatModels(cat, "gemini"), std::vector<std::string>{"absent"});
}

TEST(LaunchModels, PickerChoicesShowClaudeModelsDisabled) {
  Catalog cat{entry("gpt-5", {"openai-response"}), entry("claude-opus", {"anthropic"}), entry("gem", {"gemini"}),
              entry("chat-only", {"openai"})};
  const auto& codex = tool("codex");
  // Unlike the launch list, the picker keeps claude-opus although it offers only the anthropic
  // type, and marks it unavailable rather than hiding it.
  auto choices = modelPickerChoicesForTool(cat, codex);
  std::vector<std::pair<std::string, bool>> got;
  for (auto& c : choices) got.emplace_back(c.id, c.unavailable);
  // codex reaches the Responses type only; gem and chat-only are not shown.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{{"claude-opus", true}, {"gpt-5", false}}));
  // gpt-5 is what makes this true, as the one entry here with the Responses type.
  EXPECT_TRUE(catalogSupportsToolEndpoint(cat, codex));
  EXPECT_FALSE(catalogSupportsToolEndpoint(Catalog{entry("gem", {"gemini"})}, codex));
}

TEST(LaunchModels, ModelVariableWithoutConsole) {
  testsupport::TempHome home;
  const auto& aider = tool("aider");
  ASSERT_FALSE(aider.ModelEnv.empty());
  testing_env::FakeContext f{home};
  Catalog cat{entry("zeta", {"openai"}), entry("alpha", {"openai"}), entry("claude-3", {"anthropic"})};

  // An Error converts to true when it holds a failure, so ASSERT_FALSE means success. With no
  // model named and the variable unset, the smallest reachable id wins: "alpha", though "zeta"
  // comes first in the catalogue.
  ASSERT_FALSE(resolveToolModelFromCatalog(f.ctx, aider, cat, {}, "", false));
  EXPECT_EQ(f.env.get(aider.ModelEnv), "alpha");

  // The same context is used throughout, so the variable still holds "alpha" here. The model named
  // in the call takes precedence and overwrites it.
  ASSERT_FALSE(resolveToolModelFromCatalog(f.ctx, aider, cat, {}, "zeta", false));
  EXPECT_EQ(f.env.get(aider.ModelEnv), "zeta");

  auto err = resolveToolModelFromCatalog(f.ctx, aider, cat, {}, "claude-3", false);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "model \"claude-3\" is not available through the openai endpoint for this relay key/group");

  // With no model named, the variable is consulted. It is trimmed before the check, and an id the
  // catalogue lacks is an error instead of a silent fall back to "alpha".
  f.env.set(aider.ModelEnv, " gone ");
  err = resolveToolModelFromCatalog(f.ctx, aider, cat, {}, "", false);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), aider.ModelEnv + "=\"gone\" is not available for this relay key/group");

  // Cleared so that the left-over "gone" cannot decide the next result.
  f.env.unset(aider.ModelEnv);
  err = resolveToolModelFromCatalog(f.ctx, aider, Catalog{entry("claude-3", {"anthropic"})}, {}, "", false);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(),
            "no chat-capable models are reachable for aider with this key/group; add a compatible channel or pass "
            "--model <id>");

  // A failed catalogue fetch is reported with its cause in brackets, not as a key without chat
  // models, although the catalogue is empty in both situations.
  err = resolveToolModelFromCatalog(f.ctx, aider, {}, base::Error::New("boom"), "", false);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(),
            "could not resolve a model for aider from the live catalog (boom); pass --model <id> to select one "
            "explicitly");
}

TEST(LaunchModels, NativeModelArguments) {
  struct Case {
    std::string tool;
    std::vector<std::string> args;
    std::string refused;
  } cases[] = {
      {"pi", {"--provider=anthropic"}, "anthropic/*"},
      {"pi", {"--provider", " Anthropic "}, "anthropic/*"},
      {"pi", {"--model", "gpt-5"}, "gpt-5"},
      {"codex", {"-mclaude-opus"}, "claude-opus"},
      {"codex", {"-m", "gpt-5"}, ""},
      {"codex", {"--model=gpt-5,sonnet"}, "gpt-5,sonnet"},
      {"aider", {"--weak-model=sonnet"}, "sonnet"},
      {"aider", {"--editor-model", "anthropic/claude-3"}, "anthropic/claude-3"},
      {"grok", {"-m", "grok-4"}, "grok-4"},
      {"qwen-code", {"--fallback-model", "opus"}, "opus"},
      {"claude", {"--model", "opus"}, ""},
      {"gemini", {"-m", "claude-x"}, ""},  // -m is no model flag of gemini
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nativeUnavailableModelArgument(tool(c.tool), c.args), c.refused)
        << c.tool << " " << ::testing::PrintToString(c.args);
  }
}

TEST(LaunchModels, NativeModelFlagsAreTheRowsOwn) {
  struct Row {
    std::string tool;
    std::vector<std::string> modelFlags;
    bool shortFlag;
    std::vector<std::string> launchFlags;
    // When true, any model among the tool's own arguments is refused, which is why grok rejects
    // even "grok-4" in the table above.
    bool launchOnly;
    std::string provider;
  } rows[] = {
      {"pi", {"--models"}, false, {"--model", "--models"}, false, "--provider"},
      {"aider", {"--weak-model", "--editor-model"}, false, {}, false, ""},
      {"qwen-code", {"--fallback-model"}, true, {}, false, ""},
      {"grok", {}, true, {}, true, ""},
      {"codex", {}, true, {}, false, ""},
      {"opencode", {}, true, {}, false, ""},
      {"gemini", {}, false, {}, false, ""},
      {"pi-web", {}, false, {}, false, ""},
  };
  for (const auto& r : rows) {
    const tools::Tool& t = tool(r.tool);
    EXPECT_EQ(t.ModelFlags, r.modelFlags) << r.tool;
    EXPECT_EQ(t.ShortModelFlag, r.shortFlag) << r.tool;
    EXPECT_EQ(t.LaunchModelFlags, r.launchFlags) << r.tool;
    EXPECT_EQ(t.ModelFromLaunchOnly, r.launchOnly) << r.tool;
    EXPECT_EQ(t.ProviderFlag, r.provider) << r.tool;
  }
}

TEST(LaunchModels, NativeModelArgumentsFollowTheRecordNotTheName) {
  // Built by hand under a name of its own, so the results can come only from the fields set here.
  tools::Tool t;
  t.Name = "newtool";
  t.ModelFlags = {"--planner"};
  t.ShortModelFlag = true;
  t.LaunchModelFlags = {"--planner"};
  t.ProviderFlag = "--vendor";
  struct Case {
    std::vector<std::string> args;
    std::string refused;
  } cases[] = {
      {{"--planner", "gpt-5"}, "gpt-5"},  // a launch-only flag refuses any model
      {{"--planner="}, ""},               // ...but not an empty one
      {{"-m", "gpt-5"}, ""},              // an available model passes
      {{"-mhaiku"}, "haiku"},             // the attached short form
      {{"-m=claude-3"}, "claude-3"},
      {{"--vendor", "ANTHROPIC "}, "anthropic/*"},
      {{"--vendor=openai", "--model-name", "x/opus"}, "x/opus"},
      {{"--provider=anthropic", "--weak-model", "sonnet"}, ""},  // other rows' words
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nativeUnavailableModelArgument(t, c.args), c.refused) << ::testing::PrintToString(c.args);
  }
  // The same arguments are tried before and after the next change, and both flags stay set:
  // serving Claude models lifts the refusal even for a launch-only tool.
  t.ModelFromLaunchOnly = true;
  EXPECT_EQ(nativeUnavailableModelArgument(t, {"--model-id", "gpt-5"}), "gpt-5");
  t.ServesClaudeModels = true;
  EXPECT_EQ(nativeUnavailableModelArgument(t, {"--model-id", "gpt-5"}), "");
}

TEST(LaunchModels, RejectedKeyMessageUsesTheDashboard) {
  // The regional host api.cn leads to the plain app host in the top-up address, so the region
  // label is dropped.
  auto err = relayKeyRejectedErr("codex", "https://api.cn.tollvane.ai");
  EXPECT_EQ(err.message(),
            "Tollvane rejected the relay API key — not launching codex, it would just\nloop on 401. The key is "
            "invalid, expired, disabled, or out of quota.\n  check:    tollvane auth status\n  top up:   "
            "https://app.tollvane.ai/wallet\n  refresh:  tollvane auth login");
  // Only the leading api label changes; scheme and port are kept. A host without that label, such
  // as an IP address, comes back as it was.
  EXPECT_EQ(dashboardURL("http://api.example.test:8080"), "http://app.example.test:8080");
  EXPECT_EQ(dashboardURL("http://127.0.0.1:9"), "http://127.0.0.1:9");
}

}  // namespace
}  // namespace tollvane::cmd
