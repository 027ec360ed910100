// Helpers of the benchmark tests: small real git repositories, pid files
// written by scripts, and checks that processes are gone.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/fs.h"
#include "base/platform/process.h"
#include "base/server.h"
#include "base/strings.h"
#include "desktop/src/benchmark/agent.h"
#include "desktop/src/benchmark/process.h"
#include "tests/desktop/sidecar_fakes.h"
#include "tests/support/raw_conn.h"

namespace tollvane::desktop::benchmark::testing {

// The pids listed one per line in `file`, once it holds `n` of them.
inline std::vector<int> waitForLines(const std::filesystem::path& file, std::size_t n,
                                     std::chrono::seconds guard = std::chrono::seconds(10)) {
  auto until = std::chrono::steady_clock::now() + guard;
  for (;;) {
    std::vector<int> out;
    std::ifstream f(file);
    std::string line;
    while (std::getline(f, line))
      if (!line.empty()) out.push_back(std::stoi(line));
    if (out.size() >= n || std::chrono::steady_clock::now() > until) return out;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

inline bool waitGone(int pid, std::chrono::seconds guard = std::chrono::seconds(5)) {
  auto until = std::chrono::steady_clock::now() + guard;
  while (platform::isAlive(pid)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The processes below this test process.
inline std::vector<int> ownChildren() { return descendant_pids(platform::currentPid()); }

// Runs git in `repo` and gives its trimmed output; fails the test on error.
inline std::string git(const std::filesystem::path& repo, std::vector<std::string> args) {
  platform::SpawnOptions opt;
  opt.argv = {"git", "-C", repo.string()};
  opt.argv.insert(opt.argv.end(), args.begin(), args.end());
  opt.in = platform::Stdio::Null;
  opt.out = opt.err = platform::Stdio::Pipe;
  auto r = platform::run(opt, std::chrono::seconds(60));
  EXPECT_TRUE(r && r->status.code == 0) << base::join(args, " ") << ": " << (r ? r->err : r.error().message());
  return r ? base::trimSpace(r->out) : std::string();
}

inline void writeFile(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << text;
}

// A repository with these files committed once.
inline void makeRepo(const std::filesystem::path& repo, const std::map<std::string, std::string>& files) {
  std::filesystem::create_directories(repo);
  git(repo, {"init", "--quiet", "-b", "main"});
  git(repo, {"config", "user.name", "Bench Test"});
  git(repo, {"config", "user.email", "bench@example.com"});
  git(repo, {"config", "commit.gpgsign", "false"});
  for (const auto& [name, text] : files) writeFile(repo / name, text);
  git(repo, {"add", "-A"});
  git(repo, {"commit", "--quiet", "-m", "base"});
}

inline std::string lines(int n, const std::string& stem = "line") {
  std::string out;
  for (int i = 1; i <= n; ++i) out += stem + " " + std::to_string(i) + "\n";
  return out;
}

// A git daemon on a free loopback port that serves (and accepts pushes to)
// the repositories below `base`; ended with the test.
struct GitDaemon {
  platform::Child child;
  std::uint16_t port = 0;
  bool ready = false;

  explicit GitDaemon(const std::filesystem::path& base) {
    port = testsupport::unusedLoopbackPort();
    platform::SpawnOptions opt;
    opt.argv = {"git",
                "daemon",
                "--reuseaddr",
                "--export-all",
                "--enable=receive-pack",
                "--listen=127.0.0.1",
                "--port=" + std::to_string(port),
                "--base-path=" + base.string(),
                base.string()};
    opt.in = platform::Stdio::Null;
    opt.out = opt.err = platform::Stdio::Null;
    opt.newProcessGroup = true;
    auto c = platform::spawn(opt);
    if (!c) return;
    child = std::move(*c);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(ready = base::server::canConnect("127.0.0.1", port, std::chrono::milliseconds(200))) &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~GitDaemon() {
    if (child.pid() > 0) {
      (void)child.kill(true);
      (void)child.wait();
    }
  }
  std::string url(const std::string& repo) const { return "git://127.0.0.1:" + std::to_string(port) + "/" + repo; }
};

// A candidate's context on a fake app, with a cancel signal of its own.
struct CandidateSetup {
  desktop::testing::SidecarApp app;
  CancelSender cancelTx = new_cancel_signal();
  CandidateContext ctx;

  explicit CandidateSetup(std::uint64_t timeoutSeconds) {
    ctx.app = &app;
    ctx.run_id = "run";
    ctx.cancel = cancelTx.subscribe();
    ctx.timeout_seconds = timeoutSeconds;
  }
};

}  // namespace tollvane::desktop::benchmark::testing
