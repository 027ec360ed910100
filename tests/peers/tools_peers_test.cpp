// Real npm and the real Codex CLI against the catalogue: installing a row
// through its own install line, finding it by the executable search, probing
// its flags and reading its bundled model list for reasoning levels.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/platform/os.h"
#include "base/platform/process.h"
#include "cli/internal/tools/envmerge.h"
#include "cli/internal/tools/install.h"
#include "cli/internal/tools/probe.h"
#include "cli/internal/tools/reasoning.h"
#include "cli/internal/tools/search.h"
#include "cli/internal/tools/writers.h"
#include "tests/peers/npm_tool_peers.h"
#include "tests/support/temp_dir.h"

namespace tollvane::tools {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ProcessHome;
using testsupport::ScopedEnv;
using testsupport::TempDir;

// Whether npm is here and the registry answers.
std::string registryProblem() {
  auto npm = platform::lookPath("npm");
  if (!npm) return "npm is not installed";
  platform::SpawnOptions opt;
  opt.argv = {npm->string(), "view", "@openai/codex", "version"};
  opt.in = platform::Stdio::Null;
  auto r = platform::run(opt, 60s);
  if (!r.ok() || r->timedOut || r->status.shellStatus() != 0) return "the npm registry cannot be reached";
  return "";
}

TEST(ToolsPeers, CodexInstalledByItsCatalogueLineIsFoundProbedAndReadsItsModels) {
  if (std::string why = registryProblem(); !why.empty()) GTEST_SKIP() << "skipped: " << why;

  ProcessHome home;
  TempDir prefix;
  ScopedEnv env;
  for (const char* n :
       {"NVM_BIN", "VOLTA_HOME", "FNM_MULTISHELL_PATH", "NPM_CONFIG_PREFIX", "PREFIX", "APPDATA", "LOCALAPPDATA"}) {
    env.set(n, std::nullopt);
  }
  env.set("npm_config_prefix", prefix.path().string()).set("npm_config_update_notifier", "false");
  std::string basePath = platform::getenv("PATH").value_or("/usr/bin:/bin");
  // The real programs: the launch reads this process's environment.
  const LaunchEnv launch = peers::processLaunchEnv();

  const Tool* codex = Find("codex");
  ASSERT_NE(codex, nullptr);
  ASSERT_FALSE(IsInstalled(codex, launch)) << "codex must not be found before the install";

  // The first attempt of the row's own chain: the public registry.
  std::string line = codex->InstallCmd.substr(0, codex->InstallCmd.find(" || "));
  ASSERT_EQ(line, "npm install -g @openai/codex");
  platform::SpawnOptions opt;
  opt.argv = buildInstallCommand(line, "", {}, platform::currentOS());
  opt.in = platform::Stdio::Null;
  auto installed = platform::run(opt, 280s);
  ASSERT_TRUE(installed.ok()) << installed.error().message();
  ASSERT_FALSE(installed->timedOut);
  ASSERT_EQ(installed->status.shellStatus(), 0) << installed->err;

  fs::path bin = prefix.path() / "bin";
  ExecSearch found = resolveExecDirs(codex, launch);
  ASSERT_FALSE(found.err) << "searched: " << found.dirs.size() << " folders";
  EXPECT_EQ(found.path, (bin / "codex").string());
  EXPECT_EQ(platform::lookPath("codex"), std::nullopt) << "found by the search, not on PATH";

  // The launch's probe finds codex; its flags are then read by a probe that
  // waits for codex's answer: how a help run slower than the launch's five
  // seconds counts is the unit tests' matter, codex's flags are this one's,
  // and a busy machine can keep a Node program's help past five seconds.
  ASSERT_TRUE(NewFlagProbe(codex, launch).ok());
  FlagProbe probe(codex, found.path, 120s);
  ASSERT_TRUE(probe.ok());
  EXPECT_TRUE(probe.Accepts("--dangerously-bypass-approvals-and-sandbox"));
  EXPECT_TRUE(probe.Accepts("--dangerously-bypass-hook-trust"));
  EXPECT_FALSE(probe.Accepts("--tollvane-no-such-flag"));

  // The model metadata command runs codex by its bare name.
  env.set("PATH", bin.string() + ":" + basePath);
  auto raw = launch.probes().codexModelMetadata();
  ASSERT_TRUE(raw.ok()) << raw.error().message();
  auto doc = nlohmann::json::parse(*raw);
  ASSERT_TRUE(doc["models"].is_array());
  ASSERT_FALSE(doc["models"].empty());
  std::size_t withLevels = 0;
  for (const auto& m : doc["models"]) {
    std::vector<std::string> want;
    for (const auto& l : m.value("supported_reasoning_levels", nlohmann::json::array())) {
      if (l.contains("effort") && !l["effort"].get<std::string>().empty()) want.push_back(l["effort"]);
    }
    ReasoningLevelList got = ReasoningLevels(codex, Model{m["slug"].get<std::string>()}, launch);
    if (want.empty()) continue;
    ++withLevels;
    EXPECT_EQ(got.levels, want) << m["slug"];
    EXPECT_EQ(got.defaultLevel, m.value("default_reasoning_level", "")) << m["slug"];
    break;  // later entries may repeat a slug; the first one decides
  }
  EXPECT_GT(withLevels, 0u);
  EXPECT_TRUE(ReasoningLevels(codex, Model{"tollvane-unknown-model"}, launch).levels.empty());
}

}  // namespace
}  // namespace tollvane::tools
