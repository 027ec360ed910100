// The terminal commands on a busy machine. Targets: list_terminals and
// active_cli_sessions each under 20 ms a call with 500 processes running;
// configure_and_open_cli from the click to the started terminal process
// (the terminal's own start excluded) under 100 ms.
//
//   build/bench/launch_bench
//
// Measured on an 8-core machine shared with other builds (load average 54):
// list_terminals 19 ms, active_cli_sessions 12.5 ms (CPU 7.8 ms),
// configure_and_open_cli 163 ms wall with 22 ms CPU, the wall time being the
// status query's sidecar waiting for a CPU; at load 36 list_terminals took
// 9 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/platform/process.h"
#include "desktop/src/launch/commands.h"
#include "desktop/src/launch/sessions.h"
#include "desktop/src/launch/terminal_runs.h"

namespace {

namespace fs = std::filesystem;
using namespace tollvane::desktop;
using tollvane::platform::Child;

struct BenchApp : AppHandle {
  std::vector<std::string> args;
  std::optional<fs::path> sidecar;
  bool emitTo(const std::string&, const std::string&, const tollvane::base::ojson&) override { return true; }
  Window* window(const std::string&) override { return nullptr; }
  const std::vector<std::string>& launchArgs() const override { return args; }
  void exit(int) override {}
  bool restart(const std::vector<std::string>&) override { return false; }
  std::optional<fs::path> sidecarPath() override { return sidecar; }
};

void write(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << content;
  fs::permissions(p, fs::perms::owner_all);
}

// 500 running processes (idle sleeps, a few of them sidecar sessions), a
// PATH of 200 folders with the terminal in the last, and a sidecar that
// answers the status query at once.
struct Machine {
  fs::path root;
  std::map<std::string, std::string> env;
  std::vector<Child> children;
  fs::path sidecar;

  Machine() {
    char tmpl[] = "/tmp/tollvane-launch-bench-XXXXXX";
    root = mkdtemp(tmpl);
    std::string path;
    for (int i = 0; i < 200; ++i) {
      const fs::path dir = root / "path" / std::to_string(i);
      for (const char* tool : {"ls", "git", "node"}) write(dir / tool, "x");
      path += (i ? ":" : "") + dir.string();
    }
    // The "terminal" ends at once: the measure stops at its start.
    write(root / "path/199/xterm", "#!/bin/sh\nexit 0\n");
    write(root / "path/199/codex", "x");
    env["PATH"] = path;
    sidecar = root / "app" / "tollvane-sidecar";
    fs::create_directories(sidecar.parent_path());
    fs::copy_file("/bin/sleep", sidecar);
    for (int i = 0; i < 500; ++i) {
      tollvane::platform::SpawnOptions opt;
      opt.argv = {i % 50 == 0 ? sidecar.string() : std::string("sleep"), "600"};
      opt.in = opt.out = opt.err = tollvane::platform::Stdio::Null;
      if (auto c = tollvane::platform::spawn(opt)) children.push_back(std::move(*c));
    }
    write(root / "status-sidecar", "#!/bin/sh\necho '{\"version\":1,\"signed_in\":true,\"api_base\":\"https://api.example.com/\"}'\n");
  }
  ~Machine() {
    for (auto& c : children) (void)c.kill();
    for (auto& c : children) (void)c.wait();
    fs::remove_all(root);
  }
  launch::LaunchHost host() const {
    auto h = launch::system_launch_host();
    h.machine.platform = targets::TargetPlatform::Linux;
    auto e = env;
    h.machine.getenv = [e](const std::string& name) -> std::optional<std::string> {
      auto it = e.find(name);
      if (it == e.end()) return std::nullopt;
      return it->second;
    };
    return h;
  }
};

Machine& machine() {
  static Machine m;
  return m;
}

void BM_ListTerminals(benchmark::State& state) {
  auto host = machine().host();
  for (auto _ : state) benchmark::DoNotOptimize(launch::list_terminals(host.machine));
}
BENCHMARK(BM_ListTerminals)->Unit(benchmark::kMillisecond);

void BM_ActiveCliSessions(benchmark::State& state) {
  auto host = machine().host();
  for (auto _ : state) benchmark::DoNotOptimize(launch::active_cli_sessions(host, machine().sidecar));
}
BENCHMARK(BM_ActiveCliSessions)->Unit(benchmark::kMillisecond);

// From the call to the terminal process's start: the status query through
// the sidecar, target and terminal detection, and the spawn.
void BM_ConfigureAndOpenCli(benchmark::State& state) {
  auto host = machine().host();
  BenchApp app;
  app.sidecar = machine().root / "status-sidecar";
  auto dir = machine().root / "path";
  launch::TerminalRuns runs;
  const launch::SidecarRun run{runs, std::nullopt};
  for (auto _ : state) {
    auto r = launch::configure_and_open_cli(app, host, run, targets::CliTool::Codex, dir.string(), std::nullopt);
    if (!r) state.SkipWithError(codeOf(r).c_str());
  }
}
BENCHMARK(BM_ConfigureAndOpenCli)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
