// Memory of one large request through the loopback reverse-proxy core: the
// peak resident size the proxy adds while it reads a 64 MiB body and hands it
// upstream, as a multiple of the body's size ("peak_over_body"; one buffer
// held whole is 1.0). Run alone: the peak is the process's, so the benchmark
// runs one request.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <boost/asio.hpp>

#include "base/revproxy.h"

namespace {

using namespace tollvane::base;
namespace asio = boost::asio;

long peakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void BM_LargeRequestPeak(benchmark::State& state) {
  const std::size_t size = 64u << 20;
  std::string body(size, 'x');  // the client's own copy, resident before the baseline
  std::size_t sent = 0;
  revproxy::Config cfg{.upstream = "http://127.0.0.1:9/"};
  cfg.send = [&](const Context&, http::Request&& out,
                 revproxy::Call&) -> Result<std::unique_ptr<http::ResponseStream>> {
    sent = out.body ? out.body->size() : 0;
    return Error::New("not sent");
  };
  auto proxy = revproxy::ReverseProxy::New(std::move(cfg));
  revproxy::ListenOptions o;
  o.server.maxBodyBytes = size + 1;
  auto srv = revproxy::LoopbackProxy::listen(o, *proxy, (*proxy)->handler());
  for (auto _ : state) {
    const long before = peakKiB();
    asio::io_context ioc;
    asio::ip::tcp::socket sock(ioc);
    sock.connect({asio::ip::make_address("127.0.0.1"), (*srv)->port()});
    const std::string head =
        "POST /v1/messages HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(size) +
        "\r\nConnection: close\r\n\r\n";
    asio::write(sock, asio::buffer(head));
    asio::write(sock, asio::buffer(body));
    boost::system::error_code ec;
    std::string answer;
    asio::read(sock, asio::dynamic_buffer(answer), ec);
    const long after = peakKiB();
    state.counters["peak_over_body"] = static_cast<double>(after - before) * 1024.0 / static_cast<double>(size);
  }
  if (sent != size) state.SkipWithError("the body did not reach the sender whole");
}
BENCHMARK(BM_LargeRequestPeak)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
