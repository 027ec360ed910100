// The desktop app's sidecar runs, measured against the client itself:
//   StatusDirect   `tollvane auth status --format=json` spawned and waited for
//                  by the plain process runner (the client's own time);
//   StatusSidecar  the same run through the app's sidecar runner and status
//                  reader (what the sign-in screen's check costs);
//   RefreshUiThread the time the UI thread spends handing a balance and an
//                  overview refresh to the task pool (counter max_ui_ms: the
//                  longest such stall; the runs themselves go on in the pool).
// Run: build/bench/desktop_sidecar_bench (the client beside the app is used).
#include <benchmark/benchmark.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "base/platform/process.h"
#include "desktop/src/auth/status.h"
#include "desktop/src/shell/dispatcher.h"

namespace {

using namespace tollvane;
namespace fs = std::filesystem;

const fs::path& sidecar() {
  static const fs::path p = fs::path(TOLLVANE_BENCH_SIDECAR);
  return p;
}

// A signed-out home, so that the client answers without the network.
struct Home {
  fs::path dir = fs::temp_directory_path() / ("tv-bench-" + std::to_string(platform::currentPid()));
  Home() {
    fs::create_directories(dir / "xdg");
    platform::setenv("HOME", dir.string());
    platform::setenv("XDG_CONFIG_HOME", (dir / "xdg").string());
    platform::setenv("TOLLVANE_NO_UPDATE_CHECK", "1");
  }
  ~Home() { fs::remove_all(dir); }
};

struct App : desktop::AppHandle {
  std::vector<std::string> args;
  bool emitTo(const std::string&, const std::string&, const base::ojson&) override { return true; }
  desktop::Window* window(const std::string&) override { return nullptr; }
  const std::vector<std::string>& launchArgs() const override { return args; }
  void exit(int) override {}
  bool restart(const std::vector<std::string>&) override { return false; }
  std::optional<fs::path> sidecarPath() override { return sidecar(); }
};

void StatusDirect(benchmark::State& state) {
  Home home;
  for (auto _ : state) {
    platform::SpawnOptions opt;
    opt.argv = {sidecar().string(), "auth", "status", "--format=json"};
    opt.in = platform::Stdio::Null;
    auto r = platform::run(opt, std::chrono::seconds(15));
    if (!r || r->status.code != 0) state.SkipWithError("status run failed");
  }
}
BENCHMARK(StatusDirect)->Unit(benchmark::kMillisecond)->MinTime(0.5);

void StatusSidecar(benchmark::State& state) {
  Home home;
  App app;
  for (auto _ : state) {
    auto v = desktop::query_auth_status(app);
    if (!v) state.SkipWithError(desktop::codeOf(v).c_str());
  }
}
BENCHMARK(StatusSidecar)->Unit(benchmark::kMillisecond)->MinTime(0.5);

struct Pool : desktop::Runtime {
  boost::asio::thread_pool pool{16};
  void spawn(std::function<void()> task) override { boost::asio::post(pool, std::move(task)); }
};

void RefreshUiThread(benchmark::State& state) {
  Home home;
  App app;
  desktop::ManagedStates states;
  Pool pool;
  desktop::Dispatcher dispatcher({&app, &states, &pool});
  std::mutex m;
  std::condition_variable cv;
  int pending = 0;
  double maxUi = 0;
  for (auto _ : state) {
    for (const char* cmd : {"account_balance", "account_overview"}) {
      {
        std::lock_guard l(m);
        ++pending;
      }
      desktop::Call call;
      call.command = cmd;
      call.window = "main";
      call.respond = [&](desktop::Answer) {
        std::lock_guard l(m);
        --pending;
        cv.notify_all();
      };
      auto start = std::chrono::steady_clock::now();
      dispatcher.invoke_handler(std::move(call));
      double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      maxUi = std::max(maxUi, ms);
    }
    std::unique_lock l(m);
    cv.wait(l, [&] { return pending == 0; });
  }
  state.counters["max_ui_ms"] = maxUi;
}
BENCHMARK(RefreshUiThread)->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace

BENCHMARK_MAIN();
