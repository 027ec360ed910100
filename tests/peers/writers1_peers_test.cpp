// Real AI coding tools from the npm registry, run with the configuration the
// writers produce and pointed at the fake relay: the relay must see the relay
// key and the chosen model. The tools are installed once into a cache folder
// ($TOLLVANE_PEERS_CACHE, else ~/.cache/tollvane-peers); a test is skipped
// with the reason when npm cannot install its tool.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <map>
#include <mutex>

#include "base/fs.h"
#include "base/platform/process.h"
#include "cli/internal/tools/codex.h"
#include "cli/internal/tools/deepseek_harness.h"
#include "cli/internal/tools/gemini.h"
#include "cli/internal/tools/opencode.h"
#include "cli/internal/tools/tool.h"
#include "cli/internal/tools/writers.h"
#include "tests/support/fake_service.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/writers_golden.h"

namespace tollvane::tools {
namespace {

using namespace tollvane::tools::testing;
using testsupport::FakeService;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::TempHome;

const std::string kRelayKey = "sk-peer-relay-0123456789abcdef";
const std::string kReply = "PEER-REPLY-OK";

// The cache folder, fixed before any test replaces HOME.
fs::path peersCache() {
  static const fs::path dir = [] {
    if (auto c = platform::getenv("TOLLVANE_PEERS_CACHE"); c && !c->empty()) return fs::path(*c);
    return fs::path(platform::getenv("HOME").value_or("/tmp")) / ".cache" / "tollvane-peers";
  }();
  return dir;
}

// The installed executable `bin` of npm package `pkg`, installing it into the
// cache when missing; on failure the reason is given in `why`.
std::optional<fs::path> peerTool(const std::string& bin, const std::string& pkg, std::string& why) {
  static std::mutex mu;
  static std::map<std::string, std::string> failures;
  std::lock_guard lock(mu);
  const fs::path exe = peersCache() / "node_modules" / ".bin" / bin;
  if (fs::exists(exe)) return exe;
  if (auto it = failures.find(pkg); it != failures.end()) {
    why = it->second;
    return std::nullopt;
  }
  fs::create_directories(peersCache());
  // Test processes running side by side install one at a time.
  auto fileLock = base::FileLock::acquire(peersCache() / ".install.lock");
  if (fs::exists(exe)) return exe;
  platform::SpawnOptions opt;
  opt.argv = {"npm", "install", "--no-audit", "--no-fund", "--prefix", peersCache().string(), pkg};
  opt.in = platform::Stdio::Null;
  platform::Env env = platform::currentEnv();
  platform::setEnv(env, "npm_config_cache", (peersCache() / "npm-cache").string());
  opt.env = env;
  auto res = platform::run(opt, std::chrono::minutes(10));
  if (!res || res->status.code != 0 || res->timedOut || !fs::exists(exe)) {
    std::string detail = res ? res->err.substr(res->err.size() > 600 ? res->err.size() - 600 : 0) : res.error().message();
    why = "npm could not install " + pkg + " (registry unreachable or package unusable): " + detail;
    failures[pkg] = why;
    return std::nullopt;
  }
  return exe;
}

class Writers1Peers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { (void)peersCache(); }

  void SetUp() override {
    relay_.setRelayKeys({kRelayKey});
    relay_.setRelayReply(kReply);
    work_ = home_.home() / "work";
    fs::create_directories(work_);
    for (const char* v : {"TOLLVANE_REASONING_LEVEL", "TMUX", "OPENAI_API_KEY", "OPENAI_BASE_URL", "CODEX_HOME",
                          "GEMINI_API_KEY", "GOOGLE_API_KEY", "GOOGLE_GEMINI_BASE_URL", "GEMINI_CLI_SYSTEM_SETTINGS_PATH",
                          "OPENCODE_CONFIG_CONTENT", "TOLLVANE_RELAY_KEY", "DSH_HOME", "HTTPS_PROXY", "HTTP_PROXY",
                          "https_proxy", "http_proxy", "ALL_PROXY", "all_proxy"}) {
      env_.set(v, std::nullopt);
    }
    env_.set("PATH", (peersCache() / "node_modules" / ".bin").string() + ":" + platform::getenv("PATH").value_or(""));
    env_.set("NO_PROXY", "127.0.0.1,localhost").set("no_proxy", "127.0.0.1,localhost");
  }

  // Runs the tool with this process's environment plus `overlay`, the
  // prepared arguments first, standard input closed.
  platform::Captured runTool(const fs::path& exe, EnvMap overlay, std::vector<std::string> args) {
    std::vector<std::string> argv = {exe.string()};
    for (auto& a : TakePreparedArgs(overlay)) argv.push_back(a);
    cleanup_ = TakePreparedCleanup(overlay);
    argv.insert(argv.end(), args.begin(), args.end());
    platform::Env env = platform::currentEnv();
    for (const auto& [k, v] : overlay) platform::setEnv(env, k, v);
    platform::SpawnOptions opt;
    opt.argv = argv;
    opt.env = env;
    opt.cwd = work_;
    opt.in = platform::Stdio::Null;
    opt.newProcessGroup = true;
    auto res = platform::run(opt, std::chrono::seconds(180));
    EXPECT_TRUE(res.ok()) << (res.ok() ? "" : res.error().message());
    if (!res) return {};
    EXPECT_FALSE(res->timedOut) << "tool did not finish; stderr: " << res->err;
    return *res;
  }

  // Every call the relay saw used the relay key; at least one asked for `model`.
  void expectRelaySaw(const std::string& model, const platform::Captured& out) {
    auto calls = relay_.relayCalls();
    ASSERT_FALSE(calls.empty()) << "the tool never reached the relay\nstdout: " << out.out << "\nstderr: " << out.err;
    bool sawModel = false;
    for (const auto& c : calls) {
      const bool keyed = c.authorization == "Bearer " + kRelayKey || c.apiKey == kRelayKey;
      EXPECT_TRUE(keyed) << c.path << " carried " << c.authorization << c.apiKey;
      sawModel = sawModel || c.model == model;
    }
    EXPECT_TRUE(sawModel) << "no call asked for " << model;
  }

  void TearDown() override {
    if (cleanup_) cleanup_();
  }

  TempHome home_;
  ScopedEnv env_;
  FakeService relay_;
  fs::path work_;
  std::function<void()> cleanup_;
};

TEST_F(Writers1Peers, CodexExecWithTheGeneratedProfile) {
  std::string why;
  auto exe = peerTool("codex", "@openai/codex", why);
  if (!exe) GTEST_SKIP() << why;
  ToolPtr row = Lookup("codex").value();
  EnvMap env = row->Env(relay_.url(), kRelayKey);
  auto overlay = prepareCodexWithModels(relay_.url(), kRelayKey, goldenModels(), "gpt-5.2");
  ASSERT_TRUE(overlay.ok()) << overlay.error().message();
  for (auto& [k, v] : *overlay) env[k] = v;
  auto out = runTool(*exe, env, {"exec", "--skip-git-repo-check", "Reply with one word."});
  EXPECT_EQ(out.status.code, 0) << out.err;
  EXPECT_NE(out.out.find(kReply), std::string::npos) << out.out << out.err;
  expectRelaySaw("gpt-5.2", out);

  // Codex kept its history in the persistent home; the launch's clean-up
  // takes the profile copy and the prepared home away again.
  const fs::path persistent = home_.configDir() / "codex-home";
  EXPECT_FALSE(fs::is_empty(persistent / "sessions"));
  const fs::path prepared = overlay->at(kPreparedHomeMarker);
  const fs::path copy = persistent / ("tollvane-" + prepared.filename().string() + ".config.toml");
  EXPECT_TRUE(fs::exists(copy));
  ASSERT_TRUE(cleanup_);
  cleanup_();
  cleanup_ = nullptr;
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_FALSE(fs::exists(prepared));
}

TEST_F(Writers1Peers, OpenCodeRunWithTheInlineConfiguration) {
  std::string why;
  auto exe = peerTool("opencode", "opencode-ai", why);
  if (!exe) GTEST_SKIP() << why;
  ToolPtr row = Lookup("opencode").value();
  EnvMap env = row->Env(relay_.url(), kRelayKey);
  auto overlay = prepareOpenCodeWithModels(relay_.url(), kRelayKey, goldenModels(), "claude-sonnet-4-5");
  ASSERT_TRUE(overlay.ok()) << overlay.error().message();
  for (auto& [k, v] : *overlay) env[k] = v;
  auto out = runTool(*exe, env, {"run", "Reply with one word."});
  EXPECT_EQ(out.status.code, 0) << out.err;
  EXPECT_NE(out.out.find(kReply), std::string::npos) << out.out << out.err;
  expectRelaySaw("claude-sonnet-4-5", out);
}

TEST_F(Writers1Peers, GeminiPromptWithTheSystemSettingsOverlay) {
  std::string why;
  auto exe = peerTool("gemini", "@google/gemini-cli", why);
  if (!exe) GTEST_SKIP() << why;
  ToolPtr row = Lookup("gemini").value();
  EnvMap env = row->Env(relay_.url(), kRelayKey);
  // Gemini CLI skips a system settings file below a folder that others may
  // write to (as /tmp is), so the overlay goes below the build folder here;
  // in use it lives in ~/.config/tollvane/gemini.
  const fs::path privateRoot = fs::path(TOLLVANE_BINARY_DIR) / "peers-private";
  fs::create_directories(privateRoot);
  fs::permissions(privateRoot, fs::perms::owner_all, fs::perm_options::replace);
  std::string dirTemplate = (privateRoot / "gemini-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dirTemplate.data()), nullptr);
  struct RemoveAll {
    fs::path p;
    ~RemoveAll() { std::error_code ec; fs::remove_all(p, ec); }
  } removeConfig{dirTemplate};
  ScopedEnv settings;
  settings.set("GEMINI_CLI_SYSTEM_SETTINGS_PATH", (home_.home() / "no-system-settings.json").string())
      .set("XDG_CONFIG_HOME", dirTemplate);
  auto overlay = prepareGemini(relay_.url(), kRelayKey);
  ASSERT_TRUE(overlay.ok()) << overlay.error().message();
  for (auto& [k, v] : *overlay) env[k] = v;
  auto out = runTool(*exe, env, {"--skip-trust", "-m", "gemini-2.5-pro", "-p", "Reply with one word."});
  EXPECT_EQ(out.status.code, 0) << out.err;
  EXPECT_NE(out.out.find(kReply), std::string::npos) << out.out << out.err;
  expectRelaySaw("gemini-2.5-pro", out);
}

// DeepSeek Harness edits the user's own files. The published package cannot
// always be installed (its dependencies have not all reached the registry);
// the test then says so and is skipped.
TEST_F(Writers1Peers, DeepSeekHarnessStartsWithTheMergedUserFiles) {
  std::string why;
  auto exe = peerTool("dsh", "@deepseek-ai/dsh", why);
  if (!exe) GTEST_SKIP() << why;
  const fs::path dsh = home_.home() / ".dsh";
  const std::string userSettings = "# mine\ntheme: dark  # keep\nllm-pi-ai:\n  providers:\n    other: {id: x}\n";
  writeText(dsh / "settings.yaml", userSettings);
  auto overlay = prepareDeepSeekHarnessWithModels(relay_.url(), kRelayKey, goldenModels());
  ASSERT_TRUE(overlay.ok()) << overlay.error().message();
  auto out = runTool(*exe, *overlay, {"--version"});
  EXPECT_EQ(out.status.code, 0) << out.err;
  const std::string after = readText(dsh / "settings.yaml");
  EXPECT_EQ(after.rfind("# mine\ntheme: dark  # keep\nllm-pi-ai:\n  providers:\n    other: {id: x}\n    tollvane:\n", 0), 0u)
      << after;
  ASSERT_TRUE(ScrubDeepSeekHarnessCredential().ok());
  EXPECT_FALSE(fs::exists(dsh / ".credentials.yaml"));
  EXPECT_EQ(readText(dsh / "settings.yaml"), after);
}

}  // namespace
}  // namespace tollvane::tools
