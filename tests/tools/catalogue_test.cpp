/*
 * Pins down the tool table: names and order, install commands, launch variables, and the prepare
 * and transparent-mode hooks. The tests reach rows through Find, by exact name, or by a loop over
 * Catalogue(), and check the two against each other. Much of the expected data is written out by
 * hand, so adding or changing a tool usually means updating the lists here as well.
 */
#include <gtest/gtest.h>

#include <set>

#include "base/error.h"
#include "cli/internal/tools/tool.h"
#include "tests/tools/tools_test_util.h"

namespace tollvane::tools {
namespace {

// The unknown-tool message must end with exactly this text, so the order and the separators count
// too.
const std::string kAllNames =
    "claude, codex, opencode, gemini, antigravity, aider, goose, crush, cline, openclaw, continue, kilo, pi, "
    "pi-web, vibe, copilot, droid, openhands, forge, llxprt, grok, qwen-code, kimi-code, hermes, librefang, "
    "open-webui, deepseek-harness";

TEST(Catalogue, HoldsTheTwentySevenRowsOfTheDisplayOrder) {
  // The equal sizes, together with a Find for each name below, tie the order list to the table: a
  // tool added to just one of them fails here.
  ASSERT_EQ(DisplayOrder().size(), 27u);
  ASSERT_EQ(Catalogue().size(), 27u);
  for (const auto& name : DisplayOrder()) {
    ToolPtr t = Find(name);
    // An ASSERT, because the lines below go through the pointer.
    ASSERT_NE(t, nullptr) << name;
    EXPECT_EQ(t->Name, name);
    EXPECT_TRUE(static_cast<bool>(t->envFn)) << name;
    EXPECT_FALSE(t->InstallCmd.empty()) << name;
    EXPECT_EQ(t->InstallHint.rfind("Install ", 0), 0u) << name;
  }
}

// The test compares addresses, not contents, so a Find that returned a copy of a row would fail.
TEST(Catalogue, FindGivesTheRecordTheCatalogueHolds) {
  // Rows built one by one and the whole table are one set of records.
  for (const auto& name : DisplayOrder()) EXPECT_EQ(Find(name), &Catalogue().at(name)) << name;
  // Find wants the exact name: another case, a trailing space or an empty string gives null.
  // Folding case is left to Lookup.
  for (const char* n : {"Claude", "claude ", "", "nope"}) EXPECT_EQ(Find(n), nullptr) << n;
}

TEST(Lookup, FoldsCaseAndFindsTheRow) {
  for (const char* n : {"Claude", "CLAUDE", "claude"}) {
    auto r = Lookup(n);
    ASSERT_TRUE(r.ok()) << n;
    EXPECT_EQ((*r)->Name, "claude");
  }
}

TEST(Lookup, UnknownNameListsAllNamesInDisplayOrder) {
  struct Case {
    std::string in, quoted;
  } cases[] = {{"Claude-Code", "\"Claude-Code\""}, {"", "\"\""}, {"a\"b\n", "\"a\\\"b\\n\""}};
  // The message quotes the name as it was typed, not folded to lower case, and escapes it: a quote
  // becomes \" and a line end becomes \n, so the text stays on one line.
  for (const auto& c : cases) {
    auto r = Lookup(c.in);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "unknown tool " + c.quoted + " — supported: " + kAllNames);
  }
}

TEST(Catalogue, ExecutableNamesDifferWhereTheRowsSaySo) {
  // The loop checks just the rows listed, so a new tool whose program has another name must be
  // added here by hand.
  std::map<std::string, std::string> want = {{"cline", "clite"},          {"continue", "cn"},
                                             {"qwen-code", "qwen"},       {"kimi-code", "kimi"},
                                             {"deepseek-harness", "dsh"}, {"antigravity", "agy"}};
  for (const auto& [name, exec] : want) EXPECT_EQ(Find(name)->ExecName, exec) << name;
}

TEST(Catalogue, NativeRowsAndTransparentSupport) {
  // Collected over the whole table and compared as sets, so a row that gains the property fails
  // the test just as one that loses it does.
  std::set<std::string> native, transparent;
  for (const auto& [name, t] : Catalogue()) {
    if (t.Native) native.insert(name);
    if (t.SupportsTransparent()) transparent.insert(name);
  }
  EXPECT_EQ(native, (std::set<std::string>{"antigravity", "librefang"}));
  EXPECT_EQ(transparent, (std::set<std::string>{"claude", "codex"}));
}

TEST(Catalogue, InstallPromptDefaultsAndUnixOnlyRows) {
  std::set<std::string> unixOnly, windowsVector;
  for (const auto& [name, t] : Catalogue()) {
    if (t.InstallCmdUnixOnly) unixOnly.insert(name);
    if (!t.InstallCmdWindows.empty()) windowsVector.insert(name);
    // The prompt default is the opposite of the Unix-only flag, whether or not the row has a
    // Windows command.
    EXPECT_EQ(t.InstallPromptDefault(), !t.InstallCmdUnixOnly) << name;
  }
  EXPECT_EQ(unixOnly, (std::set<std::string>{"claude", "antigravity", "aider", "goose", "open-webui", "vibe",
                                             "openhands", "forge", "hermes", "librefang"}));
  EXPECT_EQ(windowsVector, (std::set<std::string>{"claude", "antigravity", "aider", "goose", "crush", "open-webui",
                                                  "vibe", "openhands", "forge", "hermes", "librefang"}));
  // crush has a Windows command but is not Unix-only, so it shows that the Windows command does
  // not decide the default.
  EXPECT_TRUE(Find("crush")->InstallPromptDefault());
  EXPECT_FALSE(Find("claude")->InstallPromptDefault());
}

TEST(Catalogue, NpmChainHasThreeAttempts) {
  const Tool* codex = Find("codex");
  EXPECT_EQ(codex->InstallCmd.rfind("npm install -g @openai/codex || npm install -g @openai/codex --registry=", 0), 0u);
  // Single characters are counted: four bars are two "||", and these join three attempts.
  EXPECT_EQ(std::count(codex->InstallCmd.begin(), codex->InstallCmd.end(), '|'), 4);
  EXPECT_NE(Find("pi")->InstallCmd.find("npm install -g --ignore-scripts @earendil-works/pi-coding-agent"),
            std::string::npos);
}

TEST(LaunchEnv, BasesPerRow) {
  // The slash at the end of the base must be gone from the addresses below, so that /v1 does not
  // follow a double slash.
  const std::string B = "https://relay.example/", K = "key-1";
  EnvMap claude = Find("claude")->Env(B, K);
  EXPECT_EQ(claude.at("ANTHROPIC_BASE_URL"), "https://relay.example");
  EXPECT_EQ(claude.at("ANTHROPIC_AUTH_TOKEN"), K);
  // at() throws on a missing key, so presence is asserted first.
  ASSERT_TRUE(claude.count("ANTHROPIC_API_KEY"));
  EXPECT_EQ(claude.at("ANTHROPIC_API_KEY"), "");  // set empty, not removed
  EXPECT_EQ(Find("gemini")->Env(B, K).at("GOOGLE_GEMINI_BASE_URL"), "https://relay.example");
  EXPECT_EQ(Find("aider")->Env(B, K).at("AIDER_OPENAI_API_BASE"), "https://relay.example/v1");
  EXPECT_EQ(Find("copilot")->Env(B, K).at("COPILOT_PROVIDER_BASE_URL"), "https://relay.example/v1");
  EXPECT_EQ(Find("copilot")->Env(B, K).at("COPILOT_PROVIDER_HEADERS"), "");
  EXPECT_EQ(Find("kimi-code")->Env(B, K).at("KIMI_MODEL_BASE_URL"), "https://relay.example/v1");
  // The whole map is compared: this row's launch variables carry the key and no base address.
  EXPECT_EQ(Find("opencode")->Env(B, K), (EnvMap{{"TOLLVANE_RELAY_KEY", K}}));
  for (const char* n : {"antigravity", "cline", "deepseek-harness", "hermes", "librefang"}) {
    EXPECT_TRUE(Find(n)->Env(B, K).empty()) << n;
  }
  // Every other base in the launch environments carries /v1.
  for (const auto& [name, t] : Catalogue()) {
    // These two take the base without /v1, as checked above.
    if (name == "claude" || name == "gemini") continue;
    for (const auto& [k, v] : t.Env(B, K)) {
      // Keys, flags and empty values are passed over; just the values that begin like the base are
      // compared.
      if (v.rfind("https://", 0) == 0) {
        EXPECT_EQ(v, "https://relay.example/v1") << name << " " << k;
      }
    }
  }
}

TEST(JoinBase, TrimsSlashesAndAddsOne) {
  EXPECT_EQ(joinBase("http://h/", "/v1"), "http://h/v1");
  EXPECT_EQ(joinBase("http://h//", "v1"), "http://h/v1");
  // An empty suffix adds no slash of its own.
  EXPECT_EQ(joinBase("http://h//", ""), "http://h");
  // A suffix that the base already has is not noticed, so such a base ends up with it twice.
  EXPECT_EQ(joinBase("http://h/v1", "/v1"), "http://h/v1/v1");
}

TEST(Prepare, RowsWithoutHooksGiveNothing) {
  for (const char* n : {"antigravity", "goose", "librefang"}) {
    // A row without a hook succeeds with an empty map instead of an error, so a caller can treat
    // it like the others.
    auto r = Find(n)->PrepareWithModels("http://h", "k", {}, "", launchEnvOf({}));
    ASSERT_TRUE(r.ok()) << n;
    EXPECT_TRUE(r->empty());
  }
}

TEST(Prepare, CatalogHookWinsAndReceivesTheBootModel) {
  Tool t;
  std::string got;
  // The two hooks give different values for A, so the result tells which one ran.
  t.prepareFn = [](const std::string&, const std::string&, const LaunchEnv&) -> base::Result<EnvMap> {
    return EnvMap{{"A", "plain"}};
  };
  t.prepareCatalogFn = [&](const std::string&, const std::string&, const std::vector<Model>&, const std::string& boot,
                           const LaunchEnv&) -> base::Result<EnvMap> {
    got = boot;
    return EnvMap{{"A", "catalog"}};
  };
  auto r = t.PrepareWithModels("b", "k", {}, "boot-1", launchEnvOf({}));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->at("A"), "catalog");
  EXPECT_EQ(got, "boot-1");

  // ignoreBootModel turns a hook of four parameters into the five-parameter form by dropping the
  // boot model. The count of 1 and the trimmed V show that the model list and the environment
  // still arrive.
  PrepareCatalogFn ignoring = ignoreBootModel([](const std::string&, const std::string&, const std::vector<Model>& m,
                                                 const LaunchEnv& env) -> base::Result<EnvMap> {
    return EnvMap{{"N", std::to_string(m.size())}, {"V", env.trimmed("V")}};
  });
  auto r2 = ignoring("b", "k", {Model{}}, "boot", launchEnvOf({{"V", " handed on "}}));
  EXPECT_EQ(r2->at("N"), "1");
  EXPECT_EQ(r2->at("V"), "handed on");
}

TEST(TransparentEnv, ClaudeMapAndElevenRemovals) {
  auto r = Find("claude")->TransparentEnv("http://127.0.0.1:4567", "/tmp/ca.pem");
  ASSERT_TRUE(r.ok()) << r.error().message();
  // Both spellings are set, since programs differ in which one they read.
  EXPECT_EQ(r->env.at("HTTPS_PROXY"), "http://127.0.0.1:4567");
  EXPECT_EQ(r->env.at("https_proxy"), "http://127.0.0.1:4567");
  EXPECT_EQ(r->env.at("ANTHROPIC_AUTH_TOKEN"), "tollvane-local-connector");
  EXPECT_EQ(r->env.at("NODE_EXTRA_CA_CERTS"), "/tmp/ca.pem");
  EXPECT_EQ(r->env.at("ENABLE_PROMPT_CACHING_1H"), "1");
  // A leftover proxy variable could compete with HTTPS_PROXY, and NO_PROXY could lead requests
  // around the connector. ANTHROPIC_API_KEY is removed here, whereas the ordinary launch sets it
  // to an empty string.
  EXPECT_EQ(r->remove, (EnvRemovals{"HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy",
                                    "TOLLVANE_RELAY_KEY", "ANTHROPIC_API_KEY", "CLAUDE_CODE_USE_BEDROCK",
                                    "CLAUDE_CODE_USE_VERTEX", "CLAUDE_CODE_USE_FOUNDRY"}));
}

TEST(TransparentEnv, CodexMapAndTenRemovals) {
  // The IPv6 loopback address is accepted too, in brackets and with a port.
  auto r = Find("codex")->TransparentEnv("http://[::1]:9", " ca ");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->env.size(), 4u);
  EXPECT_EQ(r->env.at("CODEX_CA_CERTIFICATE"), " ca ");  // handed on untrimmed
  EXPECT_EQ(r->remove.size(), 10u);
}

TEST(TransparentEnv, RefusesNonLoopbackProxiesAndBlankCA) {
  const Tool* claude = Find("claude");
  for (const char* url :
       {"http://localhost:1", "https://127.0.0.1:1", "http://127.0.0.2:1", "http://[::1]",
        "http://127.0.0.1:@evil.example:80", "http://127.0.0.1:80@evil.example", "http://[::1]:1/x@evil.example"}) {
    auto r = claude->TransparentEnv(url, "/ca");
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_EQ(r.error().message(), "transparent connector proxy must be loopback HTTP");
  }
  // An empty port after the colon passes, and so does a single slash at the end.
  EXPECT_TRUE(claude->TransparentEnv("http://127.0.0.1:", "/ca").ok());
  EXPECT_TRUE(claude->TransparentEnv("http://127.0.0.1:8080/", "/ca").ok());
  // A path made of blanks alone counts as missing, though blanks around a real path are kept.
  auto blank = claude->TransparentEnv("http://127.0.0.1:1", " \t");
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error().message(), "transparent connector CA path is required");
  auto oc = Find("opencode")->TransparentEnv("http://127.0.0.1:1", "/ca");
  ASSERT_FALSE(oc.ok());
  EXPECT_EQ(oc.error().message(), "transparent mode is not supported for opencode yet");
  // The prepare step refuses with the same text as TransparentEnv, so the message does not depend
  // on which is called first.
  auto prep = Find("opencode")->PrepareTransparentWithModels({}, "", launchEnvOf({}));
  ASSERT_FALSE(prep.ok());
  EXPECT_EQ(prep.error().message(), "transparent mode is not supported for opencode yet");
}

TEST(ErrToolNotFound, TwoLineTextAndTypedPayload) {
  // continue is a row whose program has another name, so the message must say cn while the payload
  // points at the catalogue's own row.
  base::Error err = toolNotFoundError(*Find("continue"));
  EXPECT_EQ(err.message(), "cn is not installed.\n  " + Find("continue")->InstallHint);
  const ErrToolNotFound* p = base::as<ErrToolNotFound>(err);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Tool, Find("continue"));
}

}  // namespace
}  // namespace tollvane::tools
