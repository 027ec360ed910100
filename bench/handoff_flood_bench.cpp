// The editor's first try at the hand-off behind another user's idle
// connections: `count` connections opened as "nobody" ahead of the editor's
// and held open without a byte, then the editor's one request, with a wait
// of 60 s (the hand-off's whole lifetime). The time from its connect to the
// whole answer is the benchmark's time; "editor_ms_max" is the longest of
// the iterations, and the run fails when a try did not get the key. Once
// with the kernel's socket diagnostics and once from the socket tables
// alone, as where the system refuses those. Needs root, to act as another
// user.
//
//   build/bench/handoff_flood_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/src/handoff/handoff_server.h"
#include "tests/support/foreign_user.h"
#include "tests/support/raw_conn.h"

namespace {

namespace handoff = tollvane::desktop::handoff;
namespace platform = tollvane::platform;
using namespace std::chrono_literals;

const std::string kNonce = std::string(64, 'c');

struct Threads : tollvane::desktop::Runtime {
  std::mutex m;
  std::vector<std::thread> threads;
  void spawn(std::function<void()> task) override {
    std::lock_guard l(m);
    threads.emplace_back(std::move(task));
  }
  ~Threads() override {
    for (auto& t : threads) t.join();
  }
};

void BM_EditorBehindIdleForeignConnections(benchmark::State& state) {
  if (!tollvane::testsupport::canActAsAnotherUser()) {
    state.SkipWithError("needs root, to act as another user");
    return;
  }
  const int count = static_cast<int>(state.range(0));
  const platform::SocketOwnerSources sources{.diagnostics = state.range(1) != 0};
  double longest = 0;
  for (auto _ : state) {
    Threads runtime;
    auto credential = handoff::check_handoff_credential("http://127.0.0.1:9/v1", "sk-bench");
    auto server = handoff::start_handoff_server(runtime, kNonce, std::move(*credential), {},
                                                handoff::system_peer_owner_check(sources));
    if (!server) {
      state.SkipWithError("the hand-off server did not start");
      return;
    }
    const std::uint16_t port = server->port();
    {
      tollvane::testsupport::ForeignConnections idle(port, count);
      if (!idle.opened()) {
        state.SkipWithError("the foreign connections did not all open");
        server->cancel();
        return;
      }
      const auto started = std::chrono::steady_clock::now();
      tollvane::testsupport::RawConn editor(port, 60s);
      editor.send("GET /credential?nonce=" + kNonce + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                  "\r\n\r\n");
      const std::string reply = editor.readToEnd();
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
      state.SetIterationTime(took.count());
      longest = std::max(longest, took.count() * 1000);
      if (reply.rfind("HTTP/1.1 200 OK\r\n", 0) != 0) {
        state.SkipWithError("the editor's first try did not get the key");
        server->cancel();
        return;
      }
    }
    server->cancel();
  }
  state.counters["editor_ms_max"] = longest;
}
BENCHMARK(BM_EditorBehindIdleForeignConnections)
    ->ArgNames({"connections", "diagnostics"})
    ->ArgsProduct({{2000, 6000}, {1, 0}})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
