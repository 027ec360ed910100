// The launch of `use` run in-process against the fake service and relay: the
// launcher double records the tool, its words and its environment overlay
// instead of starting anything, and the prompter double answers the pickers.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/http.h"
#include "base/json.h"
#include "base/platform/process.h"
#include "cli/cmd/use/use.h"
#include "cli/internal/cliprompt/prompt_io.h"
#include "fake_context.h"
#include "temp_env.h"
#include "tests/support/fake_service.h"
#include "tests/tools/tools_test_util.h"

namespace tollvane::cmd {
namespace {

using testsupport::FakeReply;
using testsupport::ojson;
using W = std::vector<std::string>;

// Served by the fake service as the token's key and expected again in the environment given to a
// tool, which shows that the key travelled the whole way.
const std::string kRelayKey = "sk-relay-inproc-1";

class UseLaunch : public testing_env::TempConfigEnv {
 protected:
  void SetUp() override {
    TempConfigEnv::SetUp();
    f_.env.put("PATH", bin_.path().string() + ":/usr/bin:/bin").put("TOLLVANE_AIDER_MODEL", std::nullopt);
    f_.env.put("TOLLVANE_NO_UPDATE_CHECK", "1");  // no launch here asks a real release host
    svc_.setTokens({ojson{
        {"id", 7}, {"key", kRelayKey}, {"status", 1}, {"name", "default"}, {"group", ""}, {"system_managed", true}}});
    // The type lists carry the tests below. aider can reach alpha-chat, deepseek/v3 and gpt-5;
    // claude can reach claude-sonnet-4 and deepseek/v3; no entry lists the gemini type, which the
    // refusal test needs.
    const ojson models{ojson{{"id", "gpt-5"}, {"supported_endpoint_types", {"openai", "openai-response"}}},
                       ojson{{"id", "alpha-chat"}, {"supported_endpoint_types", {"openai"}}},
                       ojson{{"id", "claude-sonnet-4"}, {"supported_endpoint_types", {"anthropic"}}},
                       ojson{{"id", "deepseek/v3"}, {"supported_endpoint_types", {"anthropic", "openai"}}}};
    svc_.route("GET", "/v1/models", FakeReply::JSON({{"object", "list"}, {"data", models}}));
    // The saved login points at the fake service, so the command finds its address the usual way,
    // from the store.
    config::Credentials c;
    c.APIBase = svc_.url();
    c.AccessToken = "access-1";
    c.UserID = 42;
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with half a login.
    ASSERT_FALSE(store().Save(c));
  }
  // An executable the launch finds on PATH; the launcher double never runs it.
  void installed(const std::string& exec) { tools::testutil::writeScript(bin_.path(), exec, "exit 0"); }
  // Hands out a reference into the launcher's record, valid as long as no further run is added.
  const testing_env::FakeLauncher::Run& onlyRun() {
    EXPECT_EQ(f_.launcher.runs.size(), 1u);
    return f_.launcher.runs.front();
  }

  testsupport::TempDir bin_;
  testsupport::FakeService svc_;
  // This context reads and sets this process's own environment, as the real one does.
  testing_env::FakeContext f_{home_};
};

// The writers and the program search read the launch's variables from the
// command context: with an environment of its own, the chosen model reaches
// aider's preparation and stays out of this process's environment.
TEST_F(UseLaunch, WritersReadTheContextsEnvironment) {
  installed("aider");
  testing_env::FakeContext own{home_};
  // Keeps requests to the loopback address away from any proxy. This context has its own
  // variables, so what the test process has set does not help here.
  own.env.vars["NO_PROXY"] = "127.0.0.1";
  own.env.vars["PATH"] = bin_.path().string() + ":/usr/bin:/bin";  // aider and git are found on it
  base::Error e = use(own.ctx, {"aider"}, true);
  ASSERT_FALSE(e) << e.message();
  ASSERT_EQ(own.launcher.runs.size(), 1u);
  // The tool gets the id with an "openai/" prefix, while the model variable keeps the bare
  // catalogue id.
  EXPECT_EQ(own.launcher.runs.front().overlay.at("AIDER_MODEL"), "openai/alpha-chat");
  EXPECT_EQ(own.env.vars.at("TOLLVANE_AIDER_MODEL"), "alpha-chat");
  EXPECT_EQ(platform::getenv("TOLLVANE_AIDER_MODEL"), std::nullopt);
}

// The tool gets the command's language, when one was chosen, and the
// service is asked in it.
TEST_F(UseLaunch, TheToolAndTheServiceGetTheCommandsLanguage) {
  installed("aider");
  for (const std::string language : {"fr", ""}) {
    // The service is shared by both rounds. Without this, the second round would also check the
    // requests of the first, which carry "fr" where an empty header is expected.
    svc_.clearRequests();
    // A new context for each round starts with an empty launcher record, which the count of one
    // run below relies on.
    testing_env::FakeContext own{home_};
    own.env.vars["NO_PROXY"] = "127.0.0.1";
    own.env.vars["PATH"] = bin_.path().string() + ":/usr/bin:/bin";
    own.ctx.language = language;
    base::Error e = use(own.ctx, {"aider"}, true);
    ASSERT_FALSE(e) << e.message();
    ASSERT_EQ(own.launcher.runs.size(), 1u);
    const auto& overlay = own.launcher.runs.front().overlay;
    // With no language chosen the variable must be absent, not present and empty.
    if (language.empty()) EXPECT_EQ(overlay.count("TOLLVANE_LANG"), 0u);
    else EXPECT_EQ(overlay.at("TOLLVANE_LANG"), language);
    // Without this check the loop below would pass even if no request had been made.
    ASSERT_FALSE(svc_.requests().empty());
    for (const auto& r : svc_.requests()) EXPECT_EQ(r.header("Accept-Language"), language) << r.target;
  }
  EXPECT_EQ(platform::getenv("TOLLVANE_LANG"), std::nullopt);
}

TEST_F(UseLaunch, RelayedToolGetsKeyBaseAndModelVariable) {
  installed("aider");
  // Words after the double dash belong to the tool. The dash itself is consumed and does not reach
  // it.
  base::Error e = use(f_.ctx, {"aider", "--", "--no-git"}, true);
  ASSERT_FALSE(e) << e.message();
  const auto& run = onlyRun();
  EXPECT_EQ(run.tool, "aider");
  EXPECT_EQ(run.args, W{"--no-git"});
  EXPECT_EQ(run.overlay.at("OPENAI_API_KEY"), kRelayKey);
  EXPECT_EQ(run.overlay.at("OPENAI_API_BASE"), svc_.url() + "/v1");
  EXPECT_EQ(run.overlay.count("NO_PROXY"), 0u) << "no local hop, no change";
  EXPECT_EQ(f_.env.get("TOLLVANE_AIDER_MODEL"), "alpha-chat") << "the smallest chat id the relay offers to aider";
  EXPECT_EQ(f_.out.str(), "Launching aider against " + svc_.url() + "\n");
  EXPECT_TRUE(f_.prompter.asked.empty()) << "nothing is asked without a console";
}

TEST_F(UseLaunch, ClaudeGoesThroughTheCatalogueProxyWhichStopsAfterTheRun) {
  installed("claude");
  // The outer spaces are deliberate: the merged list below has them trimmed, with the two local
  // names put in front and the user's own entry kept.
  f_.env.put("NO_PROXY", " internal.example ");
  // deepseek/v3 is a valid choice here because its type list includes anthropic.
  base::Error e = use(f_.ctx, {"claude", "--transparent=false", "--model", "deepseek/v3", "--", "-p", "hi"}, true);
  ASSERT_FALSE(e) << e.message();
  const auto& run = onlyRun();
  const std::string base = run.overlay.at("ANTHROPIC_BASE_URL");
  // rfind with position 0 can match only at the start, so this is a prefix test. The port is left
  // open.
  EXPECT_EQ(base.rfind("http://127.0.0.1:", 0), 0u) << base;
  EXPECT_EQ(run.overlay.at("ANTHROPIC_AUTH_TOKEN"), kRelayKey);
  EXPECT_EQ(run.overlay.at("NO_PROXY"), "127.0.0.1,localhost,internal.example");
  // Both spellings are set because programs differ in which one they read.
  EXPECT_EQ(run.overlay.at("no_proxy"), "127.0.0.1,localhost,internal.example");
  // Must come before the next check, which steps back four places from the end. Only the tail is
  // compared, so words the launch puts in front do not matter.
  ASSERT_GE(run.args.size(), 4u);
  EXPECT_EQ(W(run.args.end() - 4, run.args.end()), (W{"--model", "deepseek/v3", "-p", "hi"}));
  EXPECT_EQ(store().LoadSettings()->ToolModel("claude"), "deepseek/v3");
  // The clean-up handed to the launcher stopped the proxy.
  base::http::ClientOptions opts;
  // The probe has to reach the address directly. An answer from a proxy on the way could otherwise
  // pass for the catalogue proxy still running.
  opts.noProxy = true;
  auto probe = base::http::Client(opts).send(base::Context::Background().withTimeout(std::chrono::seconds(2)),
                                             base::http::Request("GET", base + "/v1/models"), 1 << 20);
  EXPECT_FALSE(probe.ok()) << "the catalogue proxy still answers after the run";
}

TEST_F(UseLaunch, PersistOffUsesTheModelWithoutRememberingIt) {
  installed("claude");
  // The final false is the persist switch. The model must still reach the tool's arguments, while
  // the stored setting stays empty.
  base::Error e = use(f_.ctx, {"claude", "--transparent=false", "--model", "claude-sonnet-4"}, false);
  ASSERT_FALSE(e) << e.message();
  EXPECT_EQ(store().LoadSettings()->ToolModel("claude"), "");
  const auto& args = onlyRun().args;
  EXPECT_NE(std::find(args.begin(), args.end(), "claude-sonnet-4"), args.end());
}

TEST_F(UseLaunch, PickersOnAConsoleChooseToolAndModel) {
  installed("aider");
  f_.setConsole(true);
  const auto& names = tools::DisplayOrder();
  // The position is looked up, so a change in the display order does not break the test. Picks are
  // indexes from zero that count unavailable lines too: 2 in the model list is deepseek/v3, after
  // alpha-chat at 0 and claude-sonnet-4 at 1.
  const int aider = static_cast<int>(std::find(names.begin(), names.end(), "aider") - names.begin());
  // The tool, the terminal mode (native), then aider's model: alpha-chat,
  // claude-sonnet-4 (unavailable), deepseek/v3, gpt-5.
  f_.prompter.picks = {aider, 0, 2};
  base::Error e = use(f_.ctx, {}, true);
  ASSERT_FALSE(e) << e.message();
  // Guards the indexing of the first and third questions below.
  ASSERT_GE(f_.prompter.asked.size(), 3u);
  EXPECT_EQ(f_.prompter.asked[0].rfind("Pick a tool: | claude | codex", 0), 0u) << f_.prompter.asked[0];
  EXPECT_EQ(f_.prompter.asked[2],
            "Pick a model for aider (routed via Tollvane): | alpha-chat | "
            "claude-sonnet-4 (unavailable) | deepseek/v3 | gpt-5")
      << f_.prompter.asked[2];
  EXPECT_EQ(f_.env.get("TOLLVANE_AIDER_MODEL"), "deepseek/v3");
  EXPECT_EQ(onlyRun().tool, "aider");
  // Pick 0 on the second question is remembered in the settings, not just used for this launch.
  EXPECT_EQ(store().LoadSettings()->TerminalMode, "native");
}

// Without a terminal the picker reads its answer from standard input: input
// that ends before any answer tells the user to name the tool instead of
// "read selection: EOF".
TEST_F(UseLaunch, WithoutATerminalTheToolMustBeNamed) {
  // A tool is present on PATH, so the refusal can come only from the missing name.
  installed("claude");
  f_.setConsole(false);
  // The end-of-input error is wrapped with %w, which keeps it as the cause behind the longer text,
  // as a real failed read would.
  f_.prompter.picks = {base::errorf("read selection: %w", {base::Error(cliprompt::ErrEOF)})};
  base::Error e = use(f_.ctx, {}, true);
  EXPECT_EQ(e.message(),
            "no tool named, and no terminal to ask which one: name it, as in `tollvane use claude` "
            "(`tollvane use --help` lists the tools)");
  EXPECT_TRUE(f_.launcher.runs.empty());
}

TEST_F(UseLaunch, NativeToolAsksNoKeyAndAStartFailureIsReturned) {
  // The program is called agy while the command knows the tool as antigravity; the launch has to
  // map one to the other.
  installed("agy");
  f_.launcher.runResult = base::Error::New("start agy: exec format error");
  base::Error e = use(f_.ctx, {"antigravity", "--", "chat"}, true);
  EXPECT_EQ(e.message(), "start agy: exec format error");
  // The double records a run even when it is told to fail, so the arguments can still be checked.
  EXPECT_EQ(onlyRun().args, W{"chat"});
  EXPECT_TRUE(onlyRun().overlay.empty());
  EXPECT_EQ(f_.out.str(), "Launching native agy (Antigravity authentication)\n");
  EXPECT_TRUE(svc_.requests().empty()) << "no relay key, no catalogue";
}

TEST_F(UseLaunch, NothingRunsAfterARefusal) {
  struct Case {
    W args;
    std::string err;
  };
  // Both programs exist, so each refusal below has its own cause and is not about a missing
  // program.
  installed("aider");
  installed("gemini");
  for (const Case& c : std::vector<Case>{
           {{"aider", "--transparent"}, "transparent mode is not supported for aider"},
           {{"gemini"},
            "no models available through the gemini endpoint for this relay key; choose a compatible Tollvane "
            "client or add a channel that supports this endpoint"},
           {{"aider", "--model", "nope"},
            "model \"nope\" is not available through the openai endpoint for this relay key/group"}}) {
    // All cases share one context, so the empty record checked after the loop covers every one of
    // them.
    EXPECT_EQ(use(f_.ctx, c.args, true).message(), c.err) << ::testing::PrintToString(c.args);
  }
  EXPECT_TRUE(f_.launcher.runs.empty());
}

// A polluted Claude session placed in CLAUDE_CONFIG_DIR, run from this
// process's working directory; returns its project folder.
std::filesystem::path pollutedClaudeSession(const std::filesystem::path& claudeDir, const std::string& id) {
  namespace fs = std::filesystem;
  std::ifstream in(fs::path(TOLLVANE_SOURCE_DIR) / "tests/cli/fixtures/claude_sessions/strongly_polluted.jsonl");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The search includes the quotes, so only a value that is exactly this path is replaced. The
  // length 12 is the ten characters of the path plus two quotes.
  for (std::size_t at; (at = text.find("\"/work/proj\"")) != std::string::npos;) {
    text.replace(at, 12, "\"" + fs::current_path().string() + "\"");
  }
  const fs::path project = claudeDir / "projects" / "p";
  fs::create_directories(project);
  // The unnamed stream closes at the end of this statement, so the file is complete before the
  // launch reads it.
  std::ofstream(project / (id + ".jsonl")) << text;
  return project;
}

TEST_F(UseLaunch, APollutedClaudeResumeLaunchesTheCleanCopy) {
  installed("claude");
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  testsupport::TempDir claudeDir;
  f_.env.put("CLAUDE_CONFIG_DIR", claudeDir.path().string());
  const auto project = pollutedClaudeSession(claudeDir.path(), id);

  base::Error e = use(f_.ctx, {"claude", "--transparent=false", "--", "--resume", id}, true);
  ASSERT_FALSE(e) << e.message();
  const auto& run = onlyRun();
  // The two checks that follow protect the read of the next word: the flag must be present and
  // must not be the last argument.
  auto at = std::find(run.args.begin(), run.args.end(), "--resume");
  ASSERT_NE(at, run.args.end());
  ASSERT_NE(at + 1, run.args.end());
  const std::string newID = *(at + 1);
  EXPECT_NE(newID, id);
  EXPECT_TRUE(std::filesystem::exists(project / (newID + ".jsonl")));
  // The hidden marker is named after the old session, while the copy beside it carries the new id.
  EXPECT_TRUE(std::filesystem::exists(project / ("." + id + ".tollvane-recovery")));
  const std::string out = f_.out.str();
  EXPECT_NE(out.find("Detected known Claude output corruption in session " + id), std::string::npos) << out;
  EXPECT_NE(out.find("Started clean recovery session " + newID), std::string::npos) << out;
  // The resumed session talks through the launch's own sanitizer, which
  // guards Claude's streams.
  EXPECT_EQ(out.find("response guard does not run"), std::string::npos) << out;
  const std::string base = run.overlay.at("ANTHROPIC_BASE_URL");
  EXPECT_EQ(base.rfind("http://127.0.0.1:", 0), 0u) << base;
  // The service may be local as well, so the prefix test above is not enough to show that the
  // traffic takes another hop first.
  EXPECT_NE(base, svc_.url());
}

TEST_F(UseLaunch, AClaudeLaunchThatFailsToStartTakesTheRecoveryBack) {
  installed("claude");
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  testsupport::TempDir claudeDir;
  f_.env.put("CLAUDE_CONFIG_DIR", claudeDir.path().string());
  const auto project = pollutedClaudeSession(claudeDir.path(), id);
  // The recovery copy is made before the tool starts, so a failed start has to undo it.
  f_.launcher.runResult = base::Error::New("start claude: exec format error");

  base::Error e = use(f_.ctx, {"claude", "--transparent=false", "--", "--resume", id}, true);
  ASSERT_TRUE(e);
  std::vector<std::string> left;
  // Directory iteration also returns names that begin with a dot, so a marker left behind would
  // show up in this list.
  for (const auto& entry : std::filesystem::directory_iterator(project)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{id + ".jsonl"}) << "copy and marker removed, the original kept";
}

}  // namespace
}  // namespace tollvane::cmd
