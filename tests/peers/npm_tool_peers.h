// Running real AI coding tools from the npm registry (tests/peers/npm_tools.h)
// against the fake relay, launched the way `use` launches a row (model
// variable set, launch environment, preparation overlay, prepared arguments
// first, clean-up afterwards).
#pragma once

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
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

  // A tool none of whose processes used any processor time for this long
  // is hung, waiting for something that does not come: a tool starved by a
  // busy machine still gets some.
  static constexpr std::chrono::seconds kIdleBound{60};
  // The last resort, under the 900 s these tests are given (tests/CMakeLists.txt).
  static constexpr std::chrono::seconds kWallBound{870};

  // Processor time (clock ticks) used so far by the processes of group
  // `pgid` and by the children they have reaped; -1 when none is left.
  static long long groupTicks(int pgid) {
    long long total = -1;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
      const std::string pid = it->path().filename().string();
      if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream in(it->path() / "stat");
      std::string stat;
      if (!std::getline(in, stat)) continue;
      // Fields after the command's closing parenthesis: state ppid pgrp …,
      // utime stime cutime cstime as the 12th to 15th.
      std::istringstream fields(stat.substr(stat.rfind(')') + 1));
      std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
      if (f.size() < 15 || f[2] != std::to_string(pgid)) continue;
      total = std::max(total, 0LL) + std::stoll(f[11]) + std::stoll(f[12]) + std::stoll(f[13]) + std::stoll(f[14]);
    }
    return total;
  }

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
    // The shell notes its id, which names the group the run gives the tool,
    // then becomes prlimit: SIGXCPU at the budget, SIGKILL a little after
    // for a tool that ignores it.
    const fs::path groupFile = home_.home() / "tool-group";
    opt.argv = {"sh", "-c", "echo $$ > \"$0\"; exec \"$@\"", groupFile.string(),
                "prlimit", "--cpu=" + std::to_string(cpuBudget.count()) + ":" + std::to_string(cpuBudget.count() + 10)};
    opt.argv.insert(opt.argv.end(), result.argv.begin(), result.argv.end());
    opt.env = env;
    opt.cwd = work_;
    opt.in = platform::Stdio::Null;
    opt.newProcessGroup = true;
    // Ends the tool's group once it has used no processor time for
    // kIdleBound, until the run is over.
    std::mutex mu;
    std::condition_variable cv;
    bool over = false, idle = false;
    std::thread watchdog([&] {
      std::unique_lock l(mu);
      int group = 0;
      long long ticks = -1;
      auto progressed = std::chrono::steady_clock::now();
      while (!cv.wait_for(l, std::chrono::seconds(1), [&] { return over; })) {
        if (group == 0) {
          std::ifstream in(groupFile);
          if (!(in >> group)) group = 0;
          continue;
        }
        const long long now = groupTicks(group);
        if (now != ticks) {
          ticks = now;
          progressed = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - progressed >= kIdleBound) {
          idle = true;
          ::kill(-group, SIGKILL);
          return;
        }
      }
    });
    auto res = platform::run(opt, kWallBound);
    {
      std::lock_guard l(mu);
      over = true;
    }
    cv.notify_all();
    watchdog.join();
    if (!res) {
      ADD_FAILURE() << res.error().message();
      return result;
    }
    EXPECT_FALSE(idle) << name << " hung: it used no processor time for " << kIdleBound.count()
                       << " s\nstdout: " << res->out << "\nstderr: " << res->err;
    EXPECT_FALSE(res->timedOut) << name << " did not end within " << kWallBound.count() << " s\nstdout: " << res->out
                                << "\nstderr: " << res->err;
    const bool overBudget =
        res->status.signal == SIGXCPU || (res->status.signal == SIGKILL && !res->timedOut && !idle);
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
