// The live event stream's rate: a loopback service sends N named events as
// fast as it can, one write per event (as a service flushing each event
// does), with a comment line every 100 events. Target: 10,000 events a second
// without memory that grows with N.
//
// BM_EventsCommand runs the built `tollvane events` with its output on a pipe
// and times it from its start to its Nth event line; it also reports the
// command's peak resident memory, which must not grow with N. BM_EventsReader
// times the client's reader alone (subscription, parser, bounded queue).
//
//   build/bench/events_rate_bench
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "base/fs.h"
#include "base/platform/process.h"
#include "base/server.h"
#include "sdk/api/events.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tollvane;

std::string event(std::int64_t i) {
  return "event: notify\ndata: {\"id\":" + std::to_string(i) +
         ",\"kind\":\"wallet\",\"title\":\"Top-up received\",\"amount\":500}\n\n";
}

// Each connection to "/api/cli/events" gets `count` events, then the end.
class EventService {
 public:
  EventService() {
    auto srv = base::server::Server::listen({}, [this](base::server::Request& r, base::server::ResponseWriter& w) {
      if (r.path != "/api/cli/events") {
        (void)w.writeHeader(404);
        return;
      }
      w.headers().set("Content-Type", "text/event-stream");
      const std::int64_t n = count.load();
      for (std::int64_t i = 0; i < n; ++i) {
        if (i % 100 == 0 && w.write(": keep-alive\n")) return;
        if (w.write(event(i))) return;
      }
    });
    if (!srv.ok()) throw std::runtime_error(srv.error().message());
    srv_ = std::move(*srv);
  }
  std::string url() const { return srv_->url(); }
  std::atomic<std::int64_t> count{0};

 private:
  std::unique_ptr<base::server::Server> srv_;
};

// A kibibyte figure ("VmHWM", "VmRSS") of /proc/<pid>/status; 0 when unknown.
std::int64_t statusKiB(int pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::atoll(line.c_str() + field.size() + 1);
  }
  return 0;
}

void BM_EventsReader(benchmark::State& state) {
  EventService svc;
  svc.count = state.range(0);
  const api::Client client = api::Client::New(svc.url(), "tok", {});
  for (auto _ : state) {
    auto sub = api::SubscribeEvents(client, base::Context::Background());
    std::int64_t got = 0;
    while (got < state.range(0) && sub.events().pop()) ++got;
    if (got != state.range(0)) state.SkipWithError("the stream ended early");
  }
  state.counters["events/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EventsReader)->Arg(10'000)->Arg(200'000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EventsCommand(benchmark::State& state) {
  EventService svc;
  svc.count = state.range(0);
  char tmpl[] = "/tmp/tollvane-events-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const fs::path dir = tmpl;
  fs::create_directories(dir / "home");
  if (base::writeFileAtomic(dir / "xdg" / "tollvane" / "credentials.json",
                            "{\"api_base\": \"" + svc.url() + "\", \"access_token\": \"acc\", \"user_id\": 7}")) {
    state.SkipWithError("cannot write the credentials");
    return;
  }
  platform::SpawnOptions opt;
  opt.argv = {TOLLVANE_BIN, "events"};
  opt.env = platform::Env{{"PATH", "/usr/bin:/bin"},
                          {"HOME", (dir / "home").string()},
                          {"XDG_CONFIG_HOME", (dir / "xdg").string()},
                          {"TOLLVANE_NO_UPDATE_CHECK", "1"},
                          {"TZ", "UTC"}};
  opt.in = platform::Stdio::Null;
  opt.out = platform::Stdio::Pipe;
  opt.err = platform::Stdio::Null;
  std::int64_t peakKiB = 0;
  for (auto _ : state) {
    auto child = platform::spawn(opt);
    if (!child.ok()) {
      state.SkipWithError(child.error().message().c_str());
      break;
    }
    // The "Connected." line, then one line per event.
    const std::int64_t want = state.range(0) + 1;
    std::int64_t lines = 0;
    char buf[65536];
    while (lines < want) {
      pollfd p{child->stdoutFd(), POLLIN, 0};
      if (::poll(&p, 1, 30'000) <= 0) break;
      const ssize_t n = ::read(child->stdoutFd(), buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) lines += buf[i] == '\n';
    }
    peakKiB = std::max(peakKiB, statusKiB(child->pid(), "VmHWM"));
    (void)child->signal(SIGINT);
    while (::read(child->stdoutFd(), buf, sizeof buf) > 0) {
    }
    (void)child->wait();
    if (lines < want) {
      state.SkipWithError("the command printed too few lines");
      break;
    }
  }
  fs::remove_all(dir);
  state.counters["events/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)), benchmark::Counter::kIsRate);
  state.counters["peak_rss_MiB"] = static_cast<double>(peakKiB) / 1024.0;
}
BENCHMARK(BM_EventsCommand)->Arg(10'000)->Arg(200'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
