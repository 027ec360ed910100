// `tollvane use` as a real process against the fake service and relay: the
// help, the refusals, and launches of fake tools that record the environment
// and words they were started with and end with a chosen status.
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/platform/process.h"
#include "tests/support/fake_service.h"
#include "tests/support/file_snapshot.h"
#include "tests/support/program_runner.h"

namespace {

namespace fs = std::filesystem;
using tollvane::base::ojson;
using tollvane::testsupport::FakeService;

const std::string kRelayKey = "sk-relay-e2e-1";

class UseE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "out");
    runner.setEnv("NO_PROXY", "127.0.0.1").setEnv("FAKE_TOOL_OUT", (root_ / "out").string());
    service_.setTokens({ojson{
        {"id", 7}, {"key", kRelayKey}, {"status", 1}, {"name", "default"}, {"group", ""}, {"system_managed", true}}});
    service_.setRelayKeys({kRelayKey});
    // The relay's catalogue, for the accepted key only (401 otherwise).
    const ojson models{ojson{{"id", "gpt-5"}, {"supported_endpoint_types", {"openai", "openai-response"}}},
                       ojson{{"id", "alpha-chat"}, {"supported_endpoint_types", {"openai"}}},
                       ojson{{"id", "claude-sonnet-4"}, {"supported_endpoint_types", {"anthropic"}}},
                       ojson{{"id", "deepseek/v3"}, {"supported_endpoint_types", {"anthropic", "openai"}}},
                       ojson{{"id", "embed-1"}, {"supported_endpoint_types", {"embeddings"}}}};
    service_.route("GET", "/v1/models", [models](const tollvane::testsupport::RecordedRequest& req) {
      if (req.header("Authorization") != "Bearer " + kRelayKey) {
        return tollvane::testsupport::FakeReply::JSON({{"error", {{"message", "invalid key"}}}}, 401);
      }
      return tollvane::testsupport::FakeReply::JSON({{"object", "list"}, {"data", models}});
    });
  }
  fs::path configDir() const { return runner.configDir(); }
  void signIn(const std::string& cachedKey = "") {
    fs::create_directories(configDir());
    ojson c{{"api_base", service_.url()},
            {"access_token", "access-1"},
            {"relay_key", cachedKey},
            {"user_id", 42},
            {"username", "alice"}};
    if (!cachedKey.empty()) {
      c["relay_key_token_id"] = 7;
      c["relay_key_system_checked"] = true;
    }
    std::ofstream(configDir() / "credentials.json") << c.dump(2);
    fs::permissions(configDir() / "credentials.json", fs::perms::owner_read | fs::perms::owner_write);
  }
  // A tool that records its words and environment (and, with a base URL of
  // Claude Code, the model list it is offered) and exits with `status`.
  void fakeTool(const std::string& name, int status) {
    runner.tool(name,
                // Codex's bundled model list, read while its configuration is written.
                "if [ \"$1 $2\" = \"debug models\" ]; then echo '{\"models\":[{\"slug\":\"gpt-5\"}]}'; exit 0; fi\n"
                "env > \"$FAKE_TOOL_OUT/env\"\n"
                "printf '%s\\n' \"$@\" > \"$FAKE_TOOL_OUT/args\"\n"
                "if [ -n \"$CODEX_HOME\" ]; then cp -r \"$CODEX_HOME\" \"$FAKE_TOOL_OUT/codex-home\"; fi\n"
                "if [ -n \"$ANTHROPIC_BASE_URL\" ]; then\n"
                "  curl -s \"$ANTHROPIC_BASE_URL/v1/models\" > \"$FAKE_TOOL_OUT/models\"\n"
                "fi\n"
                "exit " +
                    std::to_string(status));
  }
  std::map<std::string, std::string> toolEnv() {
    std::map<std::string, std::string> m;
    std::istringstream in(tollvane::testsupport::readText(root_ / "out" / "env"));
    for (std::string line; std::getline(in, line);) {
      auto eq = line.find('=');
      if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return m;
  }
  std::vector<std::string> toolArgs() {
    std::vector<std::string> v;
    std::istringstream in(tollvane::testsupport::readText(root_ / "out" / "args"));
    for (std::string line; std::getline(in, line);) v.push_back(line);
    return v;
  }
  tollvane::platform::Captured run(std::vector<std::string> args) { return runner.run(std::move(args)); }

  tollvane::testsupport::ProgramRunner runner{TOLLVANE_BIN};
  const fs::path& root_ = runner.root();
  FakeService& service_ = runner.service();
};

TEST_F(UseE2E, HelpNeedsNoCredentials) {
  for (const char* word : {"--help", "-h", "help"}) {
    auto r = run({"use", word});
    EXPECT_EQ(r.status.shellStatus(), 0) << word;
    EXPECT_EQ(r.out.rfind("tollvane use — ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nEXAMPLES\n"), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
  EXPECT_FALSE(fs::exists(root_ / "xdg"));
}

TEST_F(UseE2E, RefusalsPrintTheirMessages) {
  struct Case {
    std::vector<std::string> args;
    bool signedIn;
    std::string err;
  } cases[] = {
      {{"use", "claude", "--verbose"},
       false,
       "Error: unknown flag \"--verbose\" (use `--` before tool flags: `tollvane use <tool> -- --verbose ...`)\n"},
      {{"use", "codex", "claude"},
       false,
       "Error: usage: tollvane use <tool> [--group <name>|--channel <name>] [--model <id>] [--sanitize] [-- tool "
       "args...]\n"},
      {{"use", "aider"}, false, "Error: not logged in — run 'tollvane auth login' first\n"},
      {{"use", "aider", "--transparent"}, true, "Error: transparent mode is not supported for aider\n"},
      {{"use", "aider", "--", "--weak-model=sonnet"},
       true,
       "Error: model \"sonnet\" cannot be selected through aider's native flags; choose an available model with "
       "`tollvane use aider --model <id>` before `--`\n"},
      {{"use", "goose", "--model", "x"},
       true,
       "Error: model \"x\" is not available through the openai endpoint for this relay key/group\n"},
      {{"use", "gemini"},
       true,
       "Error: no models available through the gemini endpoint for this relay key; choose a compatible Tollvane "
       "client or add a channel that supports this endpoint\n"},
  };
  fakeTool("aider", 0);
  fakeTool("gemini", 0);
  fakeTool("goose", 0);
  for (const auto& c : cases) {
    fs::remove_all(root_ / "xdg");
    if (c.signedIn) signIn();
    auto r = run(c.args);
    EXPECT_EQ(r.status.shellStatus(), 1) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.err, c.err) << ::testing::PrintToString(c.args);
  }
  // No tool named, no terminal and no answer on standard input: after the
  // numbered list a script could have answered, told to name the tool.
  signIn();
  auto unnamed = run({"use"});
  EXPECT_EQ(unnamed.status.shellStatus(), 1);
  EXPECT_EQ(unnamed.out.rfind("Pick a tool:\n  1) claude\n", 0), 0u) << unnamed.out;
  EXPECT_EQ(unnamed.err,
            "Error: no tool named, and no terminal to ask which one: name it, as in `tollvane use claude` "
            "(`tollvane use --help` lists the tools)\n");
  auto unknown = run({"use", "nope"});
  EXPECT_EQ(unknown.err.rfind("Error: unknown tool \"nope\" — supported: claude, codex, opencode,", 0), 0u)
      << unknown.err;
}

TEST_F(UseE2E, ModelChecksOfManagedTools) {
  signIn();
  fakeTool("codex", 0);
  auto r = run({"use", "codex", "--transparent=false", "--model", "nope"});
  EXPECT_EQ(r.status.shellStatus(), 1);
  EXPECT_EQ(r.err,
            "Error: model \"nope\" is not available to codex with this relay key/group — run `tollvane use codex "
            "--model` to choose from the live list\n");
  r = run({"use", "codex", "--transparent=false", "--model", "claude-sonnet-4"});
  EXPECT_EQ(r.err, "Error: model \"claude-sonnet-4\" is unavailable to codex\n");
  EXPECT_FALSE(fs::exists(root_ / "out" / "args")) << "the tool never started";
}

TEST_F(UseE2E, ClaudeRunsTransparentlyByDefault) {
  signIn();
  fakeTool("claude", 3);
  auto r = run({"use", "claude", "--model", "deepseek/v3"});
  EXPECT_EQ(r.status.shellStatus(), 3) << r.err;
  auto env = toolEnv();
  EXPECT_EQ(env["ANTHROPIC_BASE_URL"], "https://api.anthropic.com");
  EXPECT_EQ(env["HTTPS_PROXY"].rfind("http://tollvane:", 0), 0u) << env["HTTPS_PROXY"];
  EXPECT_EQ(fs::path(env["NODE_EXTRA_CA_CERTS"]).parent_path(), configDir() / "connector");
  EXPECT_FALSE(fs::exists(env["NODE_EXTRA_CA_CERTS"])) << "the bundle outlived the launch";
  for (const auto& [k, v] : env) EXPECT_EQ(v.find(kRelayKey), std::string::npos) << k;
  // The chain: connector, then the catalogue proxy, then the relay.
  const std::string log = tollvane::testsupport::readText(configDir() / "connector.log");
  EXPECT_NE(log.find("launch: claude via http://127.0.0.1:"), std::string::npos) << log;
  EXPECT_NE(log.find(" → http://127.0.0.1:"), std::string::npos) << log;
  EXPECT_NE(log.find(" → " + service_.url() + "\n"), std::string::npos) << log;
}

TEST_F(UseE2E, LaunchesAiderWithTheRelayKeyAndModel) {
  signIn();
  fakeTool("aider", 3);
  auto r = run({"use", "aider", "--", "--no-git", "--model", "alpha-chat"});
  EXPECT_EQ(r.status.shellStatus(), 3) << r.err;
  EXPECT_EQ(r.out, "Launching aider against " + service_.url() + "\n");
  auto env = toolEnv();
  EXPECT_EQ(env["TOLLVANE_AIDER_MODEL"], "alpha-chat") << "the smallest chat id the relay offers to aider";
  EXPECT_EQ(env["OPENAI_API_KEY"], kRelayKey);
  EXPECT_EQ(env["OPENAI_API_BASE"], service_.url() + "/v1");
  EXPECT_EQ(env.count("TOLLVANE_REASONING_LEVEL"), 0u);
  EXPECT_EQ(env["NO_PROXY"], "127.0.0.1") << "no local hop, no change";
  EXPECT_EQ(toolArgs(), (std::vector<std::string>{"--no-git", "--model", "alpha-chat"}));
  // The relay saw the catalogue request with the relay key; the key was cached.
  auto models = service_.requests("GET", "/v1/models");
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0].header("Authorization"), "Bearer " + kRelayKey);
  EXPECT_NE(tollvane::testsupport::readText(configDir() / "credentials.json").find(kRelayKey), std::string::npos);
  EXPECT_TRUE(fs::exists(configDir() / "use.log"));
}

TEST_F(UseE2E, ExplicitModelForAModelVariable) {
  signIn();
  fakeTool("aider", 0);
  auto r = run({"use", "aider", "--model", "gpt-5"});
  EXPECT_EQ(r.status.shellStatus(), 0) << r.err;
  EXPECT_EQ(toolEnv()["TOLLVANE_AIDER_MODEL"], "gpt-5");
  EXPECT_FALSE(fs::exists(configDir() / "settings.json")) << "a model variable's choice is not remembered";
}

TEST_F(UseE2E, ClaudeThroughTheModelCatalogueProxy) {
  signIn();
  fakeTool("claude", 0);
  auto r = run({"use", "claude", "--transparent=false", "--model", "deepseek/v3", "--", "-p", "hi"});
  EXPECT_EQ(r.status.shellStatus(), 0) << r.err;
  auto env = toolEnv();
  const std::string base = env["ANTHROPIC_BASE_URL"];
  EXPECT_EQ(base.rfind("http://127.0.0.1:", 0), 0u) << base;
  EXPECT_NE(base, service_.url());
  EXPECT_EQ(env["ANTHROPIC_AUTH_TOKEN"], kRelayKey);
  EXPECT_EQ(env["NO_PROXY"], "127.0.0.1,localhost,127.0.0.1");
  EXPECT_EQ(env["no_proxy"], "127.0.0.1,localhost,127.0.0.1");
  auto args = toolArgs();
  ASSERT_GE(args.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(args.end() - 4, args.end()),
            (std::vector<std::string>{"--model", "deepseek/v3", "-p", "hi"}));
  // The tool saw the launch's own catalogue: Claude ids as they are, others aliased.
  auto list = tollvane::base::parseStrict(tollvane::testsupport::readText(root_ / "out" / "models"));
  ASSERT_TRUE(list.ok()) << tollvane::testsupport::readText(root_ / "out" / "models");
  ASSERT_EQ((*list)["data"].size(), 2u);
  EXPECT_EQ((*list)["data"][0]["display_name"], "deepseek/v3");
  EXPECT_EQ((*list)["data"][0]["id"].get<std::string>().rfind("claude-tollvane-deepseek-v3-", 0), 0u);
  EXPECT_EQ((*list)["data"][1]["id"], "claude-sonnet-4");
  // Remembered, and logged.
  EXPECT_NE(tollvane::testsupport::readText(configDir() / "settings.json").find("\"claude\": \"deepseek/v3\""),
            std::string::npos);
  const std::string log = tollvane::testsupport::readText(configDir() / "model-catalog.log");
  EXPECT_NE(log.find("catalogue: claude publishing 2 models, 1 aliased"), std::string::npos) << log;
  EXPECT_NE(log.find("launch: claude via " + base + " → " + service_.url()), std::string::npos) << log;
}

TEST_F(UseE2E, ClaudeResumeOfAnInflatedSessionWarns) {
  signIn();
  fakeTool("claude", 0);
  const fs::path project = root_ / "home" / ".claude" / "projects" / "p";
  fs::create_directories(project);
  std::ofstream(project / "s1.jsonl") << R"({"message":{"usage":{"cache_creation_input_tokens":123456}}})"
                                      << "\n";
  auto r = run({"use", "claude", "--transparent=false", "--model", "claude-sonnet-4", "--", "--resume", "s1"});
  EXPECT_EQ(r.status.shellStatus(), 0) << r.err;
  EXPECT_NE(r.out.find("Warning: this Claude session was created with an inflated 123456-token tool-schema prefix."),
            std::string::npos)
      << r.out;
  auto args = toolArgs();
  ASSERT_GE(args.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(args.end() - 2, args.end()), (std::vector<std::string>{"--resume", "s1"}));
}

TEST_F(UseE2E, RejectedRelayKeyIsForgotten) {
  signIn("sk-revoked");
  fakeTool("aider", 0);
  auto r = run({"use", "aider"});
  EXPECT_EQ(r.status.shellStatus(), 1);
  EXPECT_EQ(r.err.rfind("Error: Tollvane rejected the relay API key — not launching aider, it would just\nloop", 0), 0u)
      << r.err;
  EXPECT_EQ(tollvane::testsupport::readText(configDir() / "credentials.json").find("sk-revoked"), std::string::npos);
  EXPECT_FALSE(fs::exists(root_ / "out" / "args"));
}

TEST_F(UseE2E, NativeToolBypassesTheRelay) {
  fakeTool("agy", 4);
  fakeTool("librefang", 0);
  signIn();
  auto refused = run({"use", "antigravity", "--sanitize"});
  EXPECT_EQ(refused.err, "Error: --sanitize is not supported for native agy\n");
  service_.clearRequests();
  auto r = run({"use", "antigravity", "--", "chat"});
  EXPECT_EQ(r.status.shellStatus(), 4) << r.err;
  EXPECT_EQ(r.out, "Launching native agy (Antigravity authentication)\n");
  EXPECT_EQ(toolArgs(), std::vector<std::string>{"chat"});
  EXPECT_TRUE(service_.requests().empty()) << "no relay key, no catalogue";

  r = run({"use", "librefang"});
  EXPECT_EQ(r.status.shellStatus(), 0) << r.err;
  EXPECT_EQ(r.out, "Launching native librefang (LibreFang-owned authentication)\n");
  EXPECT_EQ(toolArgs(), std::vector<std::string>{"start"});
  EXPECT_EQ(toolEnv()["TOLLVANE_CLI_PATH"], fs::canonical(TOLLVANE_BIN).string());
}

TEST_F(UseE2E, GroupKeysAndRelayKeySessions) {
  fakeTool("aider", 0);
  signIn();
  auto r = run({"use", "aider", "--group", "fast"});
  EXPECT_EQ(r.status.shellStatus(), 1);
  EXPECT_EQ(r.err,
            "Error: no enabled relay API key in group \"fast\" on your account. Create an\nAPI key assigned to that "
            "group in the Tollvane dashboard (" +
                service_.url() +
                "),\nthen run 'tollvane auth login' again — or drop --group/--channel to use\nthe default key.\n");

  service_.setTokens({ojson{{"id", 7}, {"key", kRelayKey}, {"status", 1}, {"group", "fast"}}});
  r = run({"use", "aider", "--channel=fast"});
  EXPECT_EQ(r.status.shellStatus(), 0) << r.err;
  EXPECT_EQ(toolEnv()["OPENAI_API_KEY"], kRelayKey);

  // A relay-key (OAuth) session cannot choose a group.
  ojson oauth{{"api_base", service_.url()},   {"access_token", kRelayKey},          {"relay_key", kRelayKey},
              {"refresh_token", "refresh-1"}, {"relay_key_expires_at", 4102444800}, {"oauth_client_id", "cli"}};
  std::ofstream(configDir() / "credentials.json") << oauth.dump();
  service_.clearRequests();
  for (auto words : {std::vector<std::string>{"use", "aider", "--group", "fast"},
                     std::vector<std::string>{"use", "--group", "aider"}}) {
    r = run(words);
    EXPECT_EQ(r.status.shellStatus(), 1);
    EXPECT_EQ(r.err.rfind("Error: --group/--channel needs a full management login;", 0), 0u) << r.err;
  }
  EXPECT_TRUE(service_.requests().empty());
  r = run({"use", "aider"});
  EXPECT_EQ(r.status.shellStatus(), 0) << r.err;
  EXPECT_EQ(toolEnv()["OPENAI_API_KEY"], kRelayKey);
}

TEST_F(UseE2E, AllProxyOnlyDropsTheTransparentDefault) {
  signIn();
  fakeTool("claude", 0);
  runner.setEnv("ALL_PROXY", "socks5://127.0.0.1:9");
  auto r = run({"use", "claude", "--transparent"});
  EXPECT_EQ(r.status.shellStatus(), 1);
  EXPECT_NE(r.err.find("ALL_PROXY"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("HTTPS_PROXY"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(root_ / "out" / "args"));

  r = run({"use", "claude"});
  EXPECT_EQ(r.status.shellStatus(), 0) << r.err;
  EXPECT_EQ(r.out.rfind("Note: ALL_PROXY is your only proxy setting, which the transparent connector does\nnot read — "
                        "launching claude on the injected path instead.\n",
                        0),
            0u)
      << r.out;
  EXPECT_EQ(toolEnv()["ANTHROPIC_AUTH_TOKEN"], kRelayKey);
}

TEST_F(UseE2E, CodexRunsOnItsPreparedConfigurationWhichIsRemovedAfterwards) {
  signIn();
  fakeTool("codex", 0);
  auto r = run({"use", "codex", "--transparent=false", "--model", "gpt-5", "--", "exec", "hi"});
  EXPECT_EQ(r.status.shellStatus(), 0) << r.err;
  auto env = toolEnv();
  EXPECT_EQ(env["CODEX_HOME"], (configDir() / "codex-home").string());
  // Codex runs on a launch-bound profile, copied into its persistent home.
  auto args = toolArgs();
  ASSERT_GE(args.size(), 4u);
  EXPECT_EQ(args[0], "--profile");
  EXPECT_EQ(std::vector<std::string>(args.end() - 2, args.end()), (std::vector<std::string>{"exec", "hi"}));
  const std::string profile = args[1] + ".config.toml";
  const std::string config = tollvane::testsupport::readText(root_ / "out" / "codex-home" / profile);
  EXPECT_NE(config.find(service_.url()), std::string::npos) << config;
  EXPECT_NE(config.find("gpt-5"), std::string::npos) << config;
  EXPECT_EQ(config.find(kRelayKey), std::string::npos) << "the key travels in the environment, not the file";
  EXPECT_NE(tollvane::testsupport::readText(configDir() / "settings.json").find("\"codex\": \"gpt-5\""),
            std::string::npos);
  // The launch's clean-up ran after the tool ended.
  EXPECT_FALSE(fs::exists(configDir() / "codex-home" / profile));
}

TEST_F(UseE2E, ANotInstalledToolKeepsItsIndentedInstallLine) {
  signIn();
  auto r = run({"use", "aider"});
  EXPECT_EQ(r.status.shellStatus(), 1);
  EXPECT_EQ(r.err.rfind("Error: aider is not installed.\n  ", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
}

TEST_F(UseE2E, NoRelayKeyWithoutConsole) {
  signIn();
  service_.setTokens({});
  fakeTool("aider", 0);
  auto r = run({"use", "aider"});
  EXPECT_EQ(r.status.shellStatus(), 1);
  EXPECT_EQ(r.err,
            // The error keeps the message's line breaks.
            "Error: no usable relay API key on your account — `tollvane use` needs one,\nand it's separate from your "
            "login token. Create an API key in the\nTollvane dashboard (" +
                service_.url() + "), then run 'tollvane auth login' again.\n");
}

// A tool launched with --sanitize talks to a sanitizer inside the `use`
// process: a key in its prompt reaches the relay as a placeholder only.
TEST_F(UseE2E, SanitizeSendsThroughALoopbackSanitizer) {
  signIn();
  const std::string secret = "sk-ant-api03-e2eSecretValue0123456789";
  runner.tool("goose",
              "env > \"$FAKE_TOOL_OUT/env\"\n"
              "curl -s -H 'Content-Type: application/json' -H \"Authorization: Bearer $OPENAI_API_KEY\" "
              "-d '{\"model\":\"gpt-5\",\"messages\":[{\"role\":\"user\",\"content\":\"key " +
                  secret + "\"}]}' \"$OPENAI_BASE_URL/chat/completions\" > \"$FAKE_TOOL_OUT/answer\"\nexit 0");
  auto r = run({"use", "goose", "--sanitize", "--model", "gpt-5"});
  EXPECT_EQ(r.status.shellStatus(), 0) << r.err;
  const auto env = toolEnv();
  EXPECT_EQ(env.at("OPENAI_BASE_URL").rfind("http://127.0.0.1:", 0), 0u) << env.at("OPENAI_BASE_URL");
  EXPECT_EQ(env.at("NO_PROXY").rfind("127.0.0.1,localhost", 0), 0u);
  const auto sent = service_.requests("POST", "/v1/chat/completions");
  ASSERT_EQ(sent.size(), 1u) << tollvane::testsupport::readText(root_ / "out" / "answer");
  EXPECT_EQ(sent[0].body.find(secret), std::string::npos) << "the key reached the relay";
  EXPECT_NE(sent[0].body.find("<<__TOLLVANE_SECRET_"), std::string::npos);
  EXPECT_NE(
      tollvane::testsupport::readText(configDir() / "sanitizer.log").find("sanitizer: listening on http://127.0.0.1:"),
      std::string::npos);
}

// Claude Code's default transparent launch with --sanitize: the tool stays on
// its vendor origin behind the connector, and the connector relays through
// the launch's sanitizer, so the relay sees only the placeholder.
TEST_F(UseE2E, TransparentSanitizeMasksWhatTheConnectorRelays) {
  signIn();
  const std::string secret = "sk-ant-api03-e2eChainSecret0123456789";
  runner.tool("claude",
              "env > \"$FAKE_TOOL_OUT/env\"\n"
              "curl -s --cacert \"$NODE_EXTRA_CA_CERTS\" -H 'Content-Type: application/json' "
              "-H \"x-api-key: $ANTHROPIC_AUTH_TOKEN\" "
              "-d '{\"model\":\"claude-sonnet-4\",\"max_tokens\":8,\"messages\":[{\"role\":\"user\","
              "\"content\":\"key " +
                  secret + "\"}]}' https://api.anthropic.com/v1/messages > \"$FAKE_TOOL_OUT/answer\"\nexit $?");
  auto r = run({"use", "claude", "--sanitize", "--model", "claude-sonnet-4"});
  EXPECT_EQ(r.status.shellStatus(), 0) << r.err;
  const auto env = toolEnv();
  EXPECT_EQ(env.at("ANTHROPIC_BASE_URL"), "https://api.anthropic.com");
  EXPECT_EQ(env.at("HTTPS_PROXY").rfind("http://tollvane:", 0), 0u);
  const auto sent = service_.requests("POST", "/v1/messages");
  ASSERT_EQ(sent.size(), 1u) << tollvane::testsupport::readText(root_ / "out" / "answer")
                             << tollvane::testsupport::readText(configDir() / "connector.log");
  EXPECT_EQ(sent[0].body.find(secret), std::string::npos) << "the key reached the relay";
  EXPECT_NE(sent[0].body.find("<<__TOLLVANE_SECRET_"), std::string::npos) << sent[0].body;
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + kRelayKey);
  EXPECT_NE(tollvane::testsupport::readText(root_ / "out" / "answer").find("\"type\":\"message\""), std::string::npos)
      << tollvane::testsupport::readText(root_ / "out" / "answer");
  // connector → sanitizer → relay
  const std::string log = tollvane::testsupport::readText(configDir() / "connector.log");
  EXPECT_NE(log.find(" → http://127.0.0.1:"), std::string::npos) << log;
  EXPECT_NE(
      tollvane::testsupport::readText(configDir() / "sanitizer.log").find("sanitizer: listening on http://127.0.0.1:"),
      std::string::npos);
}

// Member names that differ from the ones the sanitizer scans only in letter
// case, which a relay matching names without regard to case reads as those,
// sent through Claude Code's transparent chain. Claude Code itself always
// writes "content" and "system", so a stand-in sends the bodies.
TEST_F(UseE2E, TransparentSanitizeMasksMembersNamedInOtherLetterCase) {
  signIn();
  const std::string secret = "AKIAIOSFODNN7EXAMPLE";
  const std::string bodies[] = {
      R"({"model":"claude-sonnet-4","max_tokens":8,"messages":[{"role":"user","Content":"key )" + secret + R"("}]})",
      R"({"model":"claude-sonnet-4","max_tokens":8,"messages":[{"role":"user","CONTENT":"key )" + secret + R"("}]})",
      "{\"model\":\"claude-sonnet-4\",\"max_tokens\":8,\"\xc5\xbfystem\":\"key " + secret +
          "\",\"messages\":[{\"role\":\"user\",\"content\":\"hi\"}]}",
  };
  fs::create_directories(root_ / "out" / "bodies");
  for (std::size_t i = 0; i < std::size(bodies); ++i)
    std::ofstream(root_ / "out" / "bodies" / std::to_string(i)) << bodies[i];
  // The relay answers with the first placeholder it received.
  service_.route("POST", "/v1/messages", [](const tollvane::testsupport::RecordedRequest& req) {
    const auto at = req.body.find("<<__TOLLVANE_SECRET_");
    const std::string echo = at == std::string::npos ? "nothing" : req.body.substr(at, 56);
    return tollvane::testsupport::FakeReply::JSON(
        {{"type", "message"}, {"content", {{{"type", "text"}, {"text", "You said " + echo}}}}});
  });
  runner.tool("claude",
              "for f in \"$FAKE_TOOL_OUT\"/bodies/*; do\n"
              "  curl -s --cacert \"$NODE_EXTRA_CA_CERTS\" -H 'Content-Type: application/json' "
              "-H \"x-api-key: $ANTHROPIC_AUTH_TOKEN\" --data-binary @\"$f\" https://api.anthropic.com/v1/messages "
              "> \"$f.answer\" || exit 1\n"
              "done\n");
  auto r = run({"use", "claude", "--sanitize", "--model", "claude-sonnet-4"});
  EXPECT_EQ(r.status.shellStatus(), 0) << r.err;
  const auto sent = service_.requests("POST", "/v1/messages");
  ASSERT_EQ(sent.size(), std::size(bodies)) << tollvane::testsupport::readText(configDir() / "connector.log");
  for (std::size_t i = 0; i < std::size(bodies); ++i) {
    EXPECT_EQ(sent[i].body.find(secret), std::string::npos) << "the key reached the relay: " << sent[i].body;
    EXPECT_NE(sent[i].body.find("<<__TOLLVANE_SECRET_"), std::string::npos) << sent[i].body;
    const std::string answer =
        tollvane::testsupport::readText(root_ / "out" / "bodies" / (std::to_string(i) + ".answer"));
    EXPECT_NE(answer.find("You said " + secret), std::string::npos) << bodies[i] << "\n" << answer;
  }
}

// The sanitizer the user asked for cannot start: nothing is launched.
TEST_F(UseE2E, SanitizeFailsClosed) {
  signIn();
  fakeTool("goose", 0);
  std::ofstream(configDir() / "sanitizer.json") << "{\"disabled\": [";
  auto r = run({"use", "goose", "--sanitize", "--model", "gpt-5"});
  EXPECT_EQ(r.status.shellStatus(), 1);
  EXPECT_EQ(r.err.rfind("Error: start sanitizer for goose: load sanitizer config: parse sanitizer config " +
                            (configDir() / "sanitizer.json").string(),
                        0),
            0u)
      << r.err;
  EXPECT_NE(r.err.find("--sanitize never falls back to sending unmasked traffic"), std::string::npos);
  EXPECT_FALSE(fs::exists(root_ / "out" / "env")) << "the tool ran without its sanitizer";
  EXPECT_EQ(tollvane::testsupport::readText(configDir() / "sanitizer.json"), "{\"disabled\": [");
}

// A launch killed outright leaves its bundle behind; a later transparent
// launch removes it once it is older than the sweep's 31 days.
TEST_F(UseE2E, KilledTransparentLaunchLeavesABundleTheSweepRemoves) {
  signIn();
  const fs::path started = root_ / "out" / "started";
  ASSERT_EQ(::mkfifo(started.c_str(), 0600), 0);
  runner.tool("claude", "echo \"$NODE_EXTRA_CA_CERTS\" > \"$FAKE_TOOL_OUT/started\"\nexec sleep 300");
  auto opt = runner.options({"use", "claude"});
  opt.out = tollvane::platform::Stdio::Null;
  auto launch = runner.start(opt);
  ASSERT_TRUE(launch);
  std::string bundle;
  std::getline(std::ifstream(started), bundle);  // the tool runs once this returns
  ASSERT_TRUE(fs::exists(bundle)) << bundle;
  ASSERT_FALSE(launch->signal(SIGKILL));
  (void)launch->wait();
  (void)launch->signal(SIGKILL, true);  // the orphaned tool
  EXPECT_TRUE(fs::exists(bundle)) << "nothing ran after SIGKILL";

  fs::last_write_time(bundle, fs::file_time_type::clock::now() - std::chrono::hours(24 * 32));
  fakeTool("claude", 0);
  auto r = run({"use", "claude"});
  EXPECT_EQ(r.status.shellStatus(), 0) << r.err;
  EXPECT_FALSE(fs::exists(bundle)) << "the stale bundle survived the next launch";
  EXPECT_TRUE(fs::is_empty(configDir() / "connector"));
}

}  // namespace
