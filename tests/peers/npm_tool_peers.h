// Running real AI coding tools from the npm registry (tests/peers/npm_tools.h)
// against the fake relay, launched the way `use` launches a row (model
// variable set, launch environment, preparation overlay, prepared arguments
// first, clean-up afterwards).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/fs.h"
#include "base/platform/process.h"
#include "cli/internal/tools/tool.h"
#include "cli/internal/tools/writers.h"
#include "sdk/sanitizer/placeholder.h"
#include "tests/peers/npm_tools.h"
#include "tests/support/fake_relay.h"
#include "tests/support/fake_service.h"
#include "tests/support/temp_dir.h"

namespace tollvane::tools::peers {

namespace fs = std::filesystem;

// This process's environment and the configuration folder it names, as a
// launch's: the peers' real programs run in it.
inline LaunchEnv processLaunchEnv() {
  return LaunchEnv([](const std::string& var) { return platform::getenv(var); }, config::Store(config::ConfigDir()));
}

inline const std::string kPeerRelayKey = "sk-peer-relay-0123456789abcdef";
inline const std::string kPeerReply = "PEER-REPLY-OK";

// The relay face of a fake service answering "You said <the first
// placeholder it received>." to calls that carry `relayKey` (any key when
// empty), keeping every call: a client behind the sanitizer must read its
// own secret in that answer, and the relay must never see the secret itself.
class PlaceholderEchoRelay {
 public:
  explicit PlaceholderEchoRelay(testsupport::FakeService& service, std::string relayKey = "")
      : state_(std::make_shared<State>()) {
    testsupport::installRelayRoutes(service, [st = state_, relayKey](testsupport::RelayCall call) {
      std::string echo = "no placeholder";
      if (auto at = call.body.find(sanitizer::kPlaceholderPrefix); at != std::string::npos) {
        if (auto end = call.body.find(">>", at); end != std::string::npos) echo = call.body.substr(at, end + 2 - at);
      }
      const bool accepted = relayKey.empty() || call.authorization == "Bearer " + relayKey || call.apiKey == relayKey;
      std::lock_guard l(st->mu);
      st->calls.push_back(std::move(call));
      return testsupport::RelayVerdict{accepted, "You said " + echo + "."};
    });
  }
  std::vector<testsupport::RelayCall> calls() const {
    std::lock_guard l(state_->mu);
    return state_->calls;
  }

 private:
  struct State {
    std::mutex mu;
    std::vector<testsupport::RelayCall> calls;
  };
  std::shared_ptr<State> state_;
};

// A temporary home, a fake service with one accepted relay key, and launch
// helpers.
class NpmToolPeers : public ::testing::Test {
 protected:
  NpmToolPeers() {
    relay_.setRelayKeys({kPeerRelayKey});
    relay_.setRelayReply(kPeerReply);
    work_ = home_.home() / "work";
    fs::create_directories(work_);
    for (const char* v :
         {"TOLLVANE_REASONING_LEVEL", "TMUX", "TOLLVANE_TERMINAL_MODE", "OPENAI_API_KEY", "OPENAI_BASE_URL",
          "OPENAI_MODEL", "TOLLVANE_RELAY_KEY", "ANTHROPIC_API_KEY", "HTTPS_PROXY", "HTTP_PROXY", "https_proxy",
          "http_proxy", "ALL_PROXY", "all_proxy", "GH_TOKEN", "GITHUB_TOKEN", "COPILOT_GITHUB_TOKEN"}) {
      env_.set(v, std::nullopt);
    }
    env_.set("NO_PROXY", "127.0.0.1,localhost").set("no_proxy", "127.0.0.1,localhost");
  }

  ~NpmToolPeers() override {
    if (cleanup_) cleanup_();
  }

  // Under the 300 s that CI gives each test.
  static constexpr std::chrono::seconds kHangBound{270};

  struct Launch {
    platform::Captured out;
    std::vector<std::string> argv;
  };

  // Launches the catalogue row `name` as `use` does, with `chosen` in its
  // model variable, the launch models, and `args` after the prepared ones.
  // The tool may use `cpuBudget` of processor time, each of its processes:
  // one reply of a Node tool costs some of them tens of processor seconds,
  // and a machine at full load stretches the wall time of that work without
  // bound, not the work itself. A wall bound below the test's own limit
  // still ends a tool that hangs without working, while its output can be
  // shown.
  Launch launch(const std::string& name, const fs::path& exe, const std::string& chosen,
                const std::vector<Model>& models, const std::vector<std::string>& args,
                std::chrono::seconds cpuBudget = std::chrono::seconds(180)) {
    Launch result;
    auto row = Lookup(name);
    if (!row) {
      ADD_FAILURE() << row.error().message();
      return result;
    }
    if (!(*row)->ModelEnv.empty()) env_.set((*row)->ModelEnv, chosen);
    EnvMap overlay = (*row)->Env(relay_.url(), kPeerRelayKey);
    // The peer's variables live in this process's environment (env_), which
    // is also what the tool is started with.
    const LaunchEnv launchEnv = processLaunchEnv();
    auto prepared = (*row)->PrepareWithModels(relay_.url(), kPeerRelayKey, models, chosen, launchEnv);
    if (!prepared) {
      ADD_FAILURE() << "prepare " << name << ": " << prepared.error().message();
      return result;
    }
    for (const auto& [k, v] : *prepared) overlay[k] = v;
    result.argv = {exe.string()};
    for (auto& a : TakePreparedArgs(overlay)) result.argv.push_back(a);
    cleanup_ = TakePreparedHome(overlay, launchEnv).cleanup;
    result.argv.insert(result.argv.end(), args.begin(), args.end());

    platform::Env env = platform::currentEnv();
    for (const auto& [k, v] : overlay) platform::setEnv(env, k, v);
    platform::SpawnOptions opt;
    // SIGXCPU at the budget, SIGKILL a little after for a tool that ignores it.
    opt.argv = {"prlimit", "--cpu=" + std::to_string(cpuBudget.count()) + ":" + std::to_string(cpuBudget.count() + 10)};
    opt.argv.insert(opt.argv.end(), result.argv.begin(), result.argv.end());
    opt.env = env;
    opt.cwd = work_;
    opt.in = platform::Stdio::Null;
    opt.newProcessGroup = true;
    auto res = platform::run(opt, kHangBound);
    if (!res) {
      ADD_FAILURE() << res.error().message();
      return result;
    }
    EXPECT_FALSE(res->timedOut) << name << " did not end within " << kHangBound.count()
                                << " s (hung, or starved by a busy machine)\nstdout: " << res->out
                                << "\nstderr: " << res->err;
    const bool overBudget = res->status.signal == SIGXCPU || (res->status.signal == SIGKILL && !res->timedOut);
    EXPECT_FALSE(overBudget) << name << " used more than " << cpuBudget.count()
                             << " processor seconds\nstdout: " << res->out << "\nstderr: " << res->err;
    result.out = *res;
    return result;
  }

  // Every relay call carried the relay key; at least one asked for `model`.
  void expectRelaySaw(const std::string& model, const Launch& l) {
    auto calls = relay_.relayCalls();
    ASSERT_FALSE(calls.empty()) << "the tool never reached the relay\nstdout: " << l.out.out
                                << "\nstderr: " << l.out.err;
    bool sawModel = false;
    for (const auto& c : calls) {
      const bool keyed = c.authorization == "Bearer " + kPeerRelayKey || c.apiKey == kPeerRelayKey;
      EXPECT_TRUE(keyed) << c.path << " carried " << c.authorization << c.apiKey;
      sawModel = sawModel || c.model == model;
    }
    EXPECT_TRUE(sawModel) << "no call asked for " << model << "\nstdout: " << l.out.out << "\nstderr: " << l.out.err;
  }

  testsupport::ProcessHome home_;
  testsupport::ScopedEnv env_;
  testsupport::FakeService relay_;
  fs::path work_;
  std::function<void()> cleanup_;
};

}  // namespace tollvane::tools::peers
