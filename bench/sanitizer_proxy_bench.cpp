// The standing sanitizer on loopback: the median latency it adds to a small
// chat request (measured against the same request sent straight to the
// upstream in the same run), and 200 streaming requests at once through it
// (errors, and the process's peak resident size while they run).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/http.h"
#include "base/server.h"
#include "sdk/sanitizer/server.h"

namespace {

using namespace tollvane;
using Clock = std::chrono::steady_clock;

long peakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// An upstream that answers a small JSON reply, or an event stream of 50
// deltas for a request whose path ends in "stream".
std::unique_ptr<base::server::Server> upstream() {
  auto srv = base::server::Server::listen({}, [](base::server::Request& req, base::server::ResponseWriter& w) {
    if (!req.path.ends_with("stream")) {
      w.headers().set("Content-Type", "application/json");
      (void)w.writeHeader(200);
      (void)w.write(R"({"choices":[{"index":0,"message":{"role":"assistant","content":"hello"}}]})");
      return;
    }
    w.headers().set("Content-Type", "text/event-stream");
    (void)w.writeHeader(200);
    for (int i = 0; i < 50; ++i) {
      if (w.write(R"(data: {"choices":[{"index":0,"delta":{"content":"token )" + std::to_string(i) + "\"}}]}\n\n")) {
        return;
      }
    }
    (void)w.write("data: [DONE]\n\n");
  });
  return std::move(*srv);
}

// The sanitizer's install key lives in the configuration folder: a
// temporary one, never the user's own.
void useTemporaryConfig() {
  static const bool done = [] {
    char tmpl[] = "/tmp/tv-sanitizer-bench-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) std::abort();
    ::setenv("XDG_CONFIG_HOME", tmpl, 1);
    return true;
  }();
  (void)done;
}

struct Sanitizer {
  std::shared_ptr<sanitizer::Server> server;
  std::string address;
  std::stop_source stop;
  std::thread serving;
  explicit Sanitizer(const std::string& up) {
    useTemporaryConfig();
    server = *sanitizer::Server::New(
        sanitizer::Config{.Listen = "127.0.0.1:0", .UpstreamBase = up, .Logger = [](std::string_view) {}});
    address = *server->Listen();
    serving = std::thread([this] { (void)server->Serve(base::Context().withStop(stop.get_token())); });
  }
  ~Sanitizer() {
    stop.request_stop();
    serving.join();
  }
};

const std::string kChat =
    R"({"model":"m","messages":[{"role":"user","content":"please review this function and tell me what it does"}]})";

double medianMicros(const base::http::Client& client, const std::string& url, int n) {
  std::vector<double> us;
  us.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const auto t0 = Clock::now();
    auto r = client.send(base::Context(), base::http::Request("POST", url, kChat), 1 << 20);
    const auto t1 = Clock::now();
    if (!r || r->status != 200) std::abort();
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  std::nth_element(us.begin(), us.begin() + n / 2, us.end());
  return us[static_cast<std::size_t>(n / 2)];
}

void BM_AddedLatencySmallRequest(benchmark::State& state) {
  auto up = upstream();
  const std::string upURL = "http://127.0.0.1:" + std::to_string(up->port());
  Sanitizer s(upURL);
  base::http::Client client(base::http::ClientOptions{.noProxy = true});
  for (auto _ : state) {
    // Interleaved rounds, so both paths see the same machine load.
    double direct = 0, proxied = 0;
    for (int round = 0; round < 5; ++round) {
      direct += medianMicros(client, upURL + "/v1/chat/completions", 200);
      proxied += medianMicros(client, "http://" + s.address + "/v1/chat/completions", 200);
    }
    state.counters["direct_median_us"] = direct / 5;
    state.counters["proxied_median_us"] = proxied / 5;
    state.counters["added_median_us"] = (proxied - direct) / 5;
  }
}
BENCHMARK(BM_AddedLatencySmallRequest)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ConcurrentStreams(benchmark::State& state) {
  const int streams = static_cast<int>(state.range(0));
  auto up = upstream();
  Sanitizer s("http://127.0.0.1:" + std::to_string(up->port()));
  for (auto _ : state) {
    const long before = peakKiB();
    std::atomic<int> errors{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < streams; ++i) {
      clients.emplace_back([&] {
        base::http::Client client(base::http::ClientOptions{.timeout = std::chrono::seconds(60), .noProxy = true});
        auto r = client.send(base::Context(),
                             base::http::Request("POST", "http://" + s.address + "/v1/chat/completions/stream", kChat),
                             1 << 20);
        if (!r || r->status != 200 || r->body.find("data: [DONE]") == std::string::npos) ++errors;
      });
    }
    for (auto& t : clients) t.join();
    state.counters["errors"] = errors.load();
    state.counters["peak_growth_MiB"] = static_cast<double>(peakKiB() - before) / 1024.0;
  }
}
BENCHMARK(BM_ConcurrentStreams)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
