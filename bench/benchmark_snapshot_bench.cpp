// The live-diff snapshot that a benchmark candidate's progress events carry,
// on a 10,000-file repository with 50 changed files (target: under 150 ms,
// and within twice what "git status" takes on the same tree), both the
// first of a phase and the following ones,
// the progress reporter's idle cost over a minute (target: under 2% of one
// CPU per candidate, reported as the counter cpu_share), and a whole benchmark_run
// of six candidates on a 2,000-file repository up to the start of the sixth
// agent (target: within 3 s, reported as the counter started_s).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "base/platform/process.h"
#include "desktop/src/benchmark/agent.h"
#include "desktop/src/benchmark/commands.h"
#include "desktop/src/benchmark/git.h"
#include "desktop/src/shell/states.h"
#include "tests/desktop/sidecar_fakes.h"

namespace fs = std::filesystem;
using namespace tollvane;
using namespace tollvane::desktop::benchmark;

namespace {

void git(const fs::path& repo, std::vector<std::string> args) {
  platform::SpawnOptions opt;
  opt.argv = {"git", "-C", repo.string()};
  opt.argv.insert(opt.argv.end(), args.begin(), args.end());
  opt.in = opt.out = opt.err = platform::Stdio::Null;
  (void)platform::run(opt);
}

struct Repo {
  fs::path root;
  std::string base;
  explicit Repo(int files) {
    root = fs::temp_directory_path() /
           ("tollvane-snapshot-bench-" + std::to_string(platform::currentPid()) + "-" + std::to_string(files));
    std::error_code ec;
    fs::remove_all(root, ec);
    for (int i = 0; i < files; ++i) {
      auto p = root / ("d" + std::to_string(i % 100)) / ("f" + std::to_string(i) + ".txt");
      fs::create_directories(p.parent_path());
      std::ofstream(p) << "line one of " << i << "\nline two\nline three\n";
    }
    git(root, {"init", "--quiet"});
    // No automatic gc: its repack in the background would be measured with
    // the snapshots. The objects are packed once, as in a clone.
    git(root, {"config", "gc.auto", "0"});
    git(root, {"config", "maintenance.auto", "false"});
    git(root, {"add", "-A"});
    git(root, {"-c", "user.name=b", "-c", "user.email=b@example.com", "commit", "--quiet", "-m", "base"});
    git(root, {"repack", "-a", "-d", "-q"});
    platform::SpawnOptions opt;
    opt.argv = {"git", "-C", root.string(), "rev-parse", "HEAD"};
    opt.out = platform::Stdio::Pipe;
    base = platform::run(opt)->out.substr(0, 40);
    for (int i = 0; i < 50; ++i)
      std::ofstream(root / ("d" + std::to_string(i)) / ("f" + std::to_string(i) + ".txt"), std::ios::app)
          << "changed\n";
  }
  ~Repo() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Repo& repo10k() {
  static Repo repo(10000);
  return repo;
}
Repo& repo2k() {
  static Repo repo(2000);
  return repo;
}

double cpuSeconds(bool children = true) {
  // This process and the git children it has waited for.
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    if (who == RUSAGE_CHILDREN && !children) break;
    rusage u{};
    getrusage(who, &u);
    total += u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  }
  return total;
}

void BM_SnapshotOf10000Files50Changed(benchmark::State& state) {
  Repo& repo = repo10k();
  auto tx = new_cancel_signal();
  auto rx = tx.subscribe();
  double cpu = 0, own = 0;
  for (auto _ : state) {
    double c0 = cpuSeconds(), o0 = cpuSeconds(false);
    auto s = snapshot_work_tree(repo.root, repo.base, rx);
    cpu += cpuSeconds() - c0;
    own += cpuSeconds(false) - o0;
    state.counters["changed_files"] = s.changed_files;
    state.counters["failed"] = s.diff_truncated;
  }
  // The processor time of the snapshot and its git children, in ms: what a
  // loaded machine's wall time cannot show; own_ms is this process's part.
  state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
  state.counters["own_ms"] = benchmark::Counter(own * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SnapshotOf10000Files50Changed)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: "git status" on the same tree, the one pass over it that
// any snapshot needs (target: a snapshot within twice its time).
void BM_GitStatusOf10000Files50Changed(benchmark::State& state) {
  Repo& repo = repo10k();
  double cpu = 0;
  for (auto _ : state) {
    double c0 = cpuSeconds();
    git(repo.root, {"--no-optional-locks", "status", "--porcelain"});
    cpu += cpuSeconds() - c0;
  }
  state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GitStatusOf10000Files50Changed)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same snapshot as the progress reporter takes it every 2 seconds: one
// private index kept from the previous snapshot of the clone, git run each
// time (the tree changed since) or not at all (unchanged: the stamp alone).
void liveSnapshots(benchmark::State& state, bool changed) {
  Repo& repo = repo10k();
  auto tx = new_cancel_signal();
  auto rx = tx.subscribe();
  // Unchanged means unchanged for longer than a stamp needs to be trusted.
  if (!changed) std::this_thread::sleep_for(WorkTreeSnapshots::kSettle + std::chrono::milliseconds(100));
  WorkTreeSnapshots kept(repo.root, repo.base);
  (void)kept.take(rx);  // the phase's first snapshot, measured above
  double cpu = 0;
  for (auto _ : state) {
    double c0 = cpuSeconds();
    auto s = changed ? kept.measure(rx) : kept.take(rx);
    cpu += cpuSeconds() - c0;
    state.counters["changed_files"] = s.changed_files;
    state.counters["failed"] = s.diff_truncated;
  }
  state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
  state.counters["git_runs"] = static_cast<double>(kept.measures());
}
void BM_LiveSnapshotOf10000Files50Changed(benchmark::State& state) { liveSnapshots(state, true); }
void BM_LiveSnapshotOf10000FilesUnchanged(benchmark::State& state) { liveSnapshots(state, false); }
BENCHMARK(BM_LiveSnapshotOf10000FilesUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LiveSnapshotOf10000Files50Changed)->Unit(benchmark::kMillisecond)->UseRealTime();


// The reporter of one idle candidate on a 2,000-file clone for a minute, as a
// share of one CPU: cpu_share over the whole minute, first_5s_share over its
// first 5 seconds (the first snapshot, which runs git, and the first checks),
// idle_share over the rest, when nothing changes.
void BM_ReporterIdleCpu(benchmark::State& state) {
  Repo& repo = repo2k();
  struct NullApp : desktop::AppHandle {
    std::vector<std::string> a;
    bool emitTo(const std::string&, const std::string&, const base::ojson&) override { return true; }
    desktop::Window* window(const std::string&) override { return nullptr; }
    const std::vector<std::string>& launchArgs() const override { return a; }
    void exit(int) override {}
    bool restart(const std::vector<std::string>&) override { return false; }
  } app;
  for (auto _ : state) {
    auto tx = new_cancel_signal();
    CandidateContext ctx{&app, "/bin/true", "run", repo.base, std::nullopt, tx.subscribe(), 60};
    CandidateWorkspace ws{"codex", "m", repo.root, "/dev/null", 0};
    WatchSender<BenchmarkActivity> activity(initial_activity("codex"));
    WatchSender<bool> stop(false);
    auto t0 = std::chrono::steady_clock::now();
    double c0 = cpuSeconds();
    std::thread reporter([&] { report_agent_progress(ctx, ws, t0, activity.subscribe(), stop.subscribe()); });
    std::this_thread::sleep_until(t0 + std::chrono::seconds(5));
    double c5 = cpuSeconds();
    auto t5 = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(t0 + std::chrono::seconds(60));
    stop.send(true);
    reporter.join();
    double c1 = cpuSeconds();
    auto t1 = std::chrono::steady_clock::now();
    auto seconds = [](auto d) { return std::chrono::duration<double>(d).count(); };
    state.counters["cpu_share"] = (c1 - c0) / seconds(t1 - t0);
    state.counters["first_5s_share"] = (c5 - c0) / seconds(t5 - t0);
    state.counters["idle_share"] = (c1 - c5) / seconds(t1 - t5);
  }
}
BENCHMARK(BM_ReporterIdleCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole run of six candidates on a clean 2,000-file repository: the fake
// client answers the sign-in status and, as each agent, notes the moment it
// started (nanoseconds of the system clock) and ends. started_s is the time
// from the request to the last of the six starts; total_s the whole run.
void BM_SixCandidatesClonedAndStarted(benchmark::State& state) {
  Repo& repo = repo2k();
  git(repo.root, {"checkout", "--quiet", "--", "."});
  auto dir = fs::temp_directory_path() / ("tollvane-start-bench-" + std::to_string(platform::currentPid()));
  fs::create_directories(dir);
  const auto starts = dir / "starts";
  desktop::testing::SidecarApp app;
  app.program = desktop::testing::writeScript(dir / "client", R"SH(
case "$1" in
  auth) echo '{"version":1,"signed_in":true,"user_id":7,"api_base":"https://api.example.com"}' ;;
  desktop-benchmark-agent) date +%s%N >> ")SH" + starts.string() + R"SH(" ;;
esac
)SH");
  base::ojson req = base::ojson::object();
  req["run_id"] = "bench";
  req["repository"] = repo.root.string();
  req["task"] = "Nothing to do.";
  req["candidates"] = base::ojson::array();
  for (const char* h : {"claude", "codex", "opencode", "aider", "goose", "crush"})
    req["candidates"].push_back(base::ojson{{"harness", h}, {"model", "m"}});
  req["timeout_seconds"] = 60;
  double started = 0, total = 0, worst = 0;
  for (auto _ : state) {
    std::error_code ec;
    fs::remove(starts, ec);
    desktop::ManagedStates states;
    auto t0 = std::chrono::system_clock::now();
    auto r = benchmark_run(app, states.benchmarkRuns, states.auth, req);
    auto t1 = std::chrono::system_clock::now();
    if (!r) {
      state.SkipWithError("the run failed");
      break;
    }
    std::ifstream f(starts);
    long long ns = 0, last = 0;
    int n = 0;
    while (f >> ns) {
      last = std::max(last, ns);
      ++n;
    }
    if (n != 6) {
      state.SkipWithError("not six agents started");
      break;
    }
    auto from = std::chrono::duration_cast<std::chrono::nanoseconds>(t0.time_since_epoch()).count();
    const double s = static_cast<double>(last - from) / 1e9;
    started += s;
    worst = std::max(worst, s);
    total += std::chrono::duration<double>(t1 - t0).count();
  }
  state.counters["started_s"] = benchmark::Counter(started, benchmark::Counter::kAvgIterations);
  state.counters["started_worst_s"] = worst;
  state.counters["total_s"] = benchmark::Counter(total, benchmark::Counter::kAvgIterations);
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_SixCandidatesClonedAndStarted)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
