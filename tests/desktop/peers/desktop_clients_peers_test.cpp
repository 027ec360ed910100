// The real Codex CLI and the real Continue CLI (pinned in
// tests/peers/npm-tools.txt) run on the configuration that desktop_configure
// writes with the real sidecar, signed in against the fake service, in a
// temporary home. Codex gets the isolated profile as CODEX_HOME and must
// fetch the relay key by running the sidecar's `auth credential
// --format=token` (the key is in neither the file nor the environment);
// Continue reads ~/.continue/config.yaml and the key from ~/.continue/.env.
// The relay must see each request on its path, with the relay key and the
// model the configuration chose. A tool that npm cannot install here is
// skipped with the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "base/platform/process.h"
#include "desktop/src/auth/login.h"
#include "desktop/src/targets/desktop_config/commands.h"
#include "tests/desktop/sidecar_fakes.h"
#include "tests/desktop/target_fakes.h"
#include "tests/peers/npm_tools.h"
#include "tests/support/fake_service.h"
#include "tests/support/temp_dir.h"

namespace tollvane::desktop::targets {
namespace {

namespace fs = std::filesystem;
using testing::SidecarApp;
using testing::TargetMachine;
using testing::ThreadRuntime;
using testsupport::RelayCall;

const std::string kRelayKey = "sk-desktop-peer-0123456789abcdef";
const std::string kReply = "DESKTOP-PEER-REPLY-OK";
constexpr const char* kPrompt = "Reply with one word.";
// Long enough for a cold start of either tool on a busy machine, short
// enough that a hung tool ends the test.
constexpr std::chrono::seconds kToolTimeout{180};

std::string readAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A temporary home whose sidecar is signed in against the fake service; the
// relay there accepts only kRelayKey and lists one chat model and one
// Responses model (the command-line client prints them sorted by id).
class DesktopClientPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"OPENAI_API_KEY", "OPENAI_BASE_URL", "CODEX_HOME", "CODEX_API_KEY", "TOLLVANE_RELAY_KEY",
                          "CONTINUE_GLOBAL_DIR", "CONTINUE_API_KEY", "HTTPS_PROXY", "HTTP_PROXY", "https_proxy",
                          "http_proxy", "ALL_PROXY", "all_proxy"})
      env_.set(v, std::nullopt);
    env_.set("NO_PROXY", "127.0.0.1,localhost").set("no_proxy", "127.0.0.1,localhost");
    env_.set("TOLLVANE_NO_UPDATE_CHECK", "1");
    svc_.setTokens({{{"id", 3}, {"status", 1}, {"name", "default"}, {"key", kRelayKey}}});
    svc_.setRelayKeys({kRelayKey});
    svc_.setRelayReply(kReply);
    svc_.setModels({base::ojson{{"id", "gpt-5.2"},
                                {"owned_by", "openai"},
                                {"supported_endpoint_types", {"openai", "openai-response"}}},
                    base::ojson{{"id", "deepseek-chat"}, {"owned_by", "deepseek"}, {"supported_endpoint_types", {"openai"}}}});
    app_.program = TOLLVANE_SIDECAR;
    ASSERT_TRUE(auth_login_start(app_, auth_, runtime_, svc_.url()));
    runtime_.drain();
    work_ = home_.home() / "work";
    fs::create_directories(work_);
  }

  // Runs the tool to its end with this process's environment plus `extra`,
  // in the work folder, with nothing on standard input.
  platform::Captured run(const std::vector<std::string>& argv,
                         const std::vector<std::pair<std::string, std::string>>& extra) {
    platform::Env env = platform::currentEnv();
    for (const auto& [k, v] : extra) platform::setEnv(env, k, v);
    platform::SpawnOptions opt;
    opt.argv = argv;
    opt.env = env;
    opt.cwd = work_;
    opt.in = platform::Stdio::Null;
    opt.newProcessGroup = true;
    auto res = platform::run(opt, kToolTimeout);
    if (!res) {
      ADD_FAILURE() << "could not start " << argv.front() << ": " << res.error().message();
      return {};
    }
    EXPECT_FALSE(res->timedOut) << argv.front() << " did not finish in " << kToolTimeout.count()
                                << " s\nstdout: " << res->out << "\nstderr: " << res->err;
    return *res;
  }

  // Every relay call after the first `earlier` ones went to `path` with the
  // relay key as its bearer credential and asked for `model`; there was at
  // least one.
  void expectRelayCalls(const std::string& path, const std::string& model, const platform::Captured& out,
                        std::size_t earlier = 0) {
    auto calls = svc_.relayCalls();
    calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(std::min(earlier, calls.size())));
    ASSERT_FALSE(calls.empty()) << "the tool never reached the relay\nstdout: " << out.out << "\nstderr: " << out.err;
    for (const RelayCall& c : calls) {
      EXPECT_EQ(c.path, path);
      EXPECT_EQ(c.authorization, "Bearer " + kRelayKey) << c.path;
      EXPECT_EQ(c.model, model) << c.path;
    }
  }

  testsupport::ProcessHome home_;
  testsupport::ScopedEnv env_;
  testsupport::FakeService svc_;
  SidecarApp app_;
  ThreadRuntime runtime_;
  AuthState auth_;
  fs::path work_;
};

TEST_F(DesktopClientPeers, CodexExecRunsOnTheIsolatedProfileAndAsksTheSidecarForTheKey) {
  std::string why;
  auto codex = tools::peers::npmPeerTool("codex", "@openai/codex", why);
  if (!codex) GTEST_SKIP() << why;

  // The Codex desktop app exists for Windows and macOS only: its row runs
  // under the Windows rules over a temporary tree holding a stand-in
  // Codex.exe, so that the installed check passes and the profile lands in
  // that tree's APPDATA.
  TargetMachine m;
  m.platform = TargetPlatform::Windows;
  m.env = {{"USERPROFILE", home_.home().string()},
           {"LOCALAPPDATA", (m / "local").string()},
           {"APPDATA", (m / "roaming").string()}};
  m.file("local/Programs/Codex/Codex.exe");
  auto configured = desktop_configure(app_, m.host(), DesktopClient::Codex);
  ASSERT_TRUE(configured) << codeOf(configured);
  ASSERT_TRUE(desktop_client_configured(app_, m.host(), DesktopClient::Codex));
  const fs::path profile = m / "roaming/Tollvane Connect/Codex";
  const std::string written = readAll(profile / "config.toml");
  ASSERT_NE(written.find("model = \"gpt-5.2\"\n"), std::string::npos) << written;
  ASSERT_EQ(written.find(kRelayKey), std::string::npos) << "the profile must not hold the key";

  auto out = run({codex->string(), "exec", "--skip-git-repo-check", kPrompt}, {{"CODEX_HOME", profile.string()}});
  EXPECT_EQ(out.status.code, 0) << "stdout: " << out.out << "\nstderr: " << out.err;
  EXPECT_NE(out.out.find(kReply), std::string::npos) << "stdout: " << out.out << "\nstderr: " << out.err;
  // The key reached the relay although neither the profile nor the
  // environment held it: Codex ran the profile's credential command.
  expectRelayCalls("/v1/responses", "gpt-5.2", out);
  // Codex kept to the isolated profile: the user's own folder stays unmade.
  EXPECT_FALSE(fs::exists(home_.home() / ".codex"));
}

TEST_F(DesktopClientPeers, ContinueCliChatsWithTheRelayFromTheWrittenFiles) {
  std::string why;
  auto cn = tools::peers::npmPeerTool("cn", "@continuedev/cli", why);
  if (!cn) GTEST_SKIP() << why;

  // The first file holds nothing yet; the second is the user's own, without
  // models, so the block (with its own "models:") is appended to it.
  struct Case {
    std::string name, yaml, env;
  };
  const Case cases[] = {
      {"no files yet", "", ""},
      {"the user's own files", "name: My setup\nversion: 0.0.1\nschema: v1\n# keep me\n", "OTHER_SECRET=1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = home_.home() / ".continue";
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (!c.yaml.empty()) std::ofstream(folder / "config.yaml", std::ios::binary) << c.yaml;
    if (!c.env.empty()) std::ofstream(folder / ".env", std::ios::binary) << c.env;
    fs::create_directories(home_.home() / ".vscode/extensions/continue.continue-1.2.3");
    TargetMachine m;
    m.env = {{"HOME", home_.home().string()}};
    auto configured = desktop_configure(app_, m.host(), DesktopClient::Continue);
    ASSERT_TRUE(configured) << codeOf(configured);
    ASSERT_TRUE(desktop_client_configured(app_, m.host(), DesktopClient::Continue));
    const std::string yaml = readAll(folder / "config.yaml");
    EXPECT_EQ(yaml.rfind(c.yaml, 0), 0u) << "the user's lines come first, unchanged\n" << yaml;
    EXPECT_EQ(yaml.find(kRelayKey), std::string::npos) << "config.yaml names the secret only";
    EXPECT_EQ(readAll(folder / ".env").rfind(c.env, 0), 0u);

    const std::size_t earlier = svc_.relayCalls().size();
    auto out = run({cn->string(), "-p", kPrompt}, {});
    EXPECT_EQ(out.status.code, 0) << "stdout: " << out.out << "\nstderr: " << out.err;
    EXPECT_NE(out.out.find(kReply), std::string::npos) << "stdout: " << out.out << "\nstderr: " << out.err;
    // The chosen model is the first with the "openai" endpoint type, talked
    // to as a chat model with the key from .env.
    expectRelayCalls("/v1/chat/completions", "deepseek-chat", out, earlier);
  }
}

}  // namespace
}  // namespace tollvane::desktop::targets
