// What the intercepting connector adds to a tool's model call, against a
// direct call to the same loopback relay in the same run:
//   BM_FirstInterceptedRequest: the first request through a new connector
//     (leaf certificate minted, CONNECT, TLS handshake) minus a first direct
//     request on a new connection; "added_ms" is the median of the runs.
//   BM_SmallRelayedRequest: small requests on kept-alive connections, direct
//     and relayed by turns; "added_median_ms" is the difference of the medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <vector>

#include "base/http.h"
#include "base/server.h"
#include "sdk/connector/connector.h"

namespace {

using namespace tollvane;
using Clock = std::chrono::steady_clock;

constexpr const char* kCredential = "tollvane:bench";

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Bench {
  std::unique_ptr<base::server::Server> relay;
  std::shared_ptr<connector::Server> conn;
  std::string caFile;

  Bench() {
    auto srv = base::server::Server::listen({}, [](base::server::Request&, base::server::ResponseWriter& w) {
      w.headers().set("Content-Type", "application/json");
      w.headers().set("Content-Length", "11");
      (void)w.writeHeader(200);
      (void)w.write("{\"ok\":true}");
    });
    relay = std::move(*srv);
    auto reg = connector::Registry::New(connector::DefaultTargets());
    auto made = connector::Server::New(
        {.upstream = relay->url(), .token = "k", .registry = *reg, .proxyCredential = kCredential});
    conn = *made;
    (void)conn->Serve();
    caFile = "/tmp/tollvane-connector-bench-" + std::to_string(relay->port()) + ".pem";
    std::ofstream(caFile) << conn->CACertificatePEM();
  }
  ~Bench() { std::remove(caFile.c_str()); }

  base::http::Client viaConnector() const {
    base::http::ClientOptions o;
    o.proxy = "http://" + std::string(kCredential) + "@" + conn->address();
    o.caFile = caFile;
    return base::http::Client(o);
  }
};

// Times one small request; false when it failed. base/http sends every POST
// on a fresh connection, so the kept-alive series uses GET (the catalogue
// call, relayed like a model call) to keep its connections as a tool does.
bool timed(const base::http::Client& c, const std::string& url, double& out, bool post = false) {
  base::http::Request req(post ? "POST" : "GET", url,
                          post ? std::optional<std::string>("{\"model\":\"m\",\"messages\":[]}") : std::nullopt);
  if (post) req.headers.set("Content-Type", "application/json");
  const auto t0 = Clock::now();
  auto res = c.send(base::Context::Background(), req, 1 << 16);
  out = ms(Clock::now() - t0);
  return res.ok() && res->status == 200;
}

void BM_FirstInterceptedRequest(benchmark::State& state) {
  std::vector<double> added;
  for (auto _ : state) {
    Bench b;  // a new authority: nothing cached
    base::http::ClientOptions fresh;
    fresh.noProxy = true;
    double direct = 0, relayed = 0;
    // New clients share libcurl's connection cache, so each takes a fresh
    // connection through its own options.
    fresh.connectTimeout = std::chrono::milliseconds(1000 + static_cast<int>(added.size()));
    if (!timed(base::http::Client(fresh), b.relay->url() + "/v1/messages", direct, true) ||
        !timed(b.viaConnector(), "https://api.anthropic.com/v1/messages", relayed, true)) {
      state.SkipWithError("a request failed");
      return;
    }
    added.push_back(relayed - direct);
  }
  state.counters["added_ms"] = median(added);
}
BENCHMARK(BM_FirstInterceptedRequest)->Iterations(15)->Unit(benchmark::kMillisecond);

void BM_SmallRelayedRequest(benchmark::State& state) {
  Bench b;
  base::http::ClientOptions plain;
  plain.noProxy = true;
  base::http::Client direct(plain);
  base::http::Client relayed = b.viaConnector();
  std::vector<double> d, r;
  double t = 0;
  // Warm both paths: connections, the leaf, the handshake.
  (void)timed(direct, b.relay->url() + "/v1/models", t);
  (void)timed(relayed, "https://api.anthropic.com/v1/models", t);
  for (auto _ : state) {
    if (!timed(direct, b.relay->url() + "/v1/models", t)) state.SkipWithError("direct request failed");
    d.push_back(t);
    if (!timed(relayed, "https://api.anthropic.com/v1/models", t)) state.SkipWithError("relayed request failed");
    r.push_back(t);
  }
  state.counters["direct_median_ms"] = median(d);
  state.counters["relayed_median_ms"] = median(r);
  state.counters["added_median_ms"] = median(r) - median(d);
}
BENCHMARK(BM_SmallRelayedRequest)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
