// What the loopback reverse-proxy core adds to one small request: the same
// POST sent straight to a loopback upstream and through a proxy in front of
// it, by turns (200 pairs after a warm-up), so that both see the same load on
// a busy machine. The upstream answers 11 bytes of JSON, chunked or with a
// Content-Length (declared_length 0 or 1); the proxy passes the answer as it
// came or through a filter that passes it on (filter 0 or 1: how the
// sanitizer counts what it sends); each side keeps its connection alive, as
// the coding tools do, or opens one for each request, as curl does
// (fresh_connection 0 or 1).
//   direct_median_us, proxied_median_us  the medians of each side
//   added_median_us                      the median of the pairs' differences
//   within_aim                           1 when that stays within 300 µs
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "base/http.h"
#include "base/revproxy.h"
#include "base/server.h"

namespace {

using namespace tollvane::base;
using Clock = std::chrono::steady_clock;

constexpr int kPairs = 200;
constexpr int kWarmUp = 20;
constexpr double kAimMicros = 300;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

class PassOn final : public revproxy::BodyFilter {
 public:
  Result<std::string> write(std::string_view piece) override { return std::string(piece); }
  Result<std::string> finish() override { return std::string(); }
  Error writeParts(std::string_view piece, std::vector<std::string_view>& parts) override {
    parts.push_back(piece);
    return {};
  }
};

// One request's time in microseconds; aborts on anything but a whole 200.
double timed(const http::Client& client, const std::string& url, bool fresh) {
  http::Request req("POST", url, R"({"model":"m","messages":[{"role":"user","content":"hello"}]})");
  if (fresh) req.headers.set("Connection", "close");
  const auto t0 = Clock::now();
  auto r = client.send(Context(), req, 1 << 20);
  const auto t1 = Clock::now();
  if (!r || r->status != 200 || r->body != R"({"ok":true})") std::abort();
  return std::chrono::duration<double, std::micro>(t1 - t0).count();
}

void BM_AddedLatencySmallRequest(benchmark::State& state) {
  const bool declared = state.range(0) == 1;
  const bool filtered = state.range(1) == 1;
  const bool fresh = state.range(2) == 1;
  auto up = server::Server::listen({}, [declared](server::Request&, server::ResponseWriter& w) {
    w.headers().set("Content-Type", "application/json");
    if (declared) w.headers().set("Content-Length", "11");
    (void)w.write(R"({"ok":true})");
  });
  if (!up) std::abort();
  revproxy::Config cfg{.upstream = (*up)->url()};
  cfg.client.noProxy = true;
  if (filtered)
    cfg.onResponse = [](revproxy::Call&, revproxy::Answer& a) { a.filters.push_back(std::make_unique<PassOn>()); };
  auto proxy = revproxy::ReverseProxy::New(std::move(cfg));
  if (!proxy) std::abort();
  auto srv = revproxy::LoopbackProxy::listen({}, *proxy, (*proxy)->handler());
  if (!srv) std::abort();
  const std::string direct = (*up)->url() + "/v1/chat/completions";
  const std::string proxied = (*srv)->url() + "/v1/chat/completions";
  // A client each, so that each side keeps its own connection alive.
  const http::Client straight(http::ClientOptions{.noProxy = true});
  const http::Client through(http::ClientOptions{.noProxy = true});
  for (auto _ : state) {
    for (int i = 0; i < kWarmUp; ++i) {
      (void)timed(straight, direct, fresh);
      (void)timed(through, proxied, fresh);
    }
    std::vector<double> d, p, added;
    for (int i = 0; i < kPairs; ++i) {
      // Which side goes first alternates, so neither always follows the other.
      const bool directFirst = i % 2 == 0;
      const double a = timed(directFirst ? straight : through, directFirst ? direct : proxied, fresh);
      const double b = timed(directFirst ? through : straight, directFirst ? proxied : direct, fresh);
      d.push_back(directFirst ? a : b);
      p.push_back(directFirst ? b : a);
      added.push_back(p.back() - d.back());
    }
    state.counters["direct_median_us"] = median(d);
    state.counters["proxied_median_us"] = median(p);
    state.counters["added_median_us"] = median(added);
    state.counters["within_aim"] = median(added) <= kAimMicros ? 1 : 0;
  }
  (*srv)->stop(std::chrono::milliseconds(0));
}
BENCHMARK(BM_AddedLatencySmallRequest)
    ->ArgNames({"declared_length", "filter", "fresh_connection"})
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
