// A server at its connection cap, floods of stalled clients, bodies that go
// quiet, and accepting after descriptors ran out.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "base/http.h"
#include "base/platform/descriptors.h"
#include "base/revproxy.h"
#include "base/server.h"
#include "tests/base/server_fixture.h"
#include "tests/support/fake_service.h"
#include "tests/support/raw_conn.h"
#include "tests/support/wait_until.h"

namespace tollvane::base::server {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kStalledHead = "POST /v1/x HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\npartial";

http::Client& client() {
  static http::Client c(http::ClientOptions{.timeout = 20s, .followRedirects = false, .noProxy = true});
  return c;
}

// The time a request takes, and its answer.
struct Timed {
  Result<http::Response> answer;
  Clock::duration took;
};
Timed timed(const http::Request& req) {
  const auto t0 = Clock::now();
  auto r = client().send(Context(), req, 1 << 20);
  return {std::move(r), Clock::now() - t0};
}

// At the cap a new connection is answered at once, 503 with a short text, and
// closed; a request the server names is answered even then; once the
// stalled ones are gone the server serves again.
TEST(ServerAtCap, ANewConnectionIsAnsweredAtOnceAndItsCheapRoutesStillAnswer) {
  Options o;
  o.maxConnections = 2;
  o.refuseAtCap = true;
  // Every case below runs while the stalled bodies hold the cap, so their
  // idle deadline leaves a loaded machine's slow requests plenty of room.
  o.readBodyIdleTimeout = 6s;
  o.servedAtCap = [](const Request& r) { return r.path == "/health"; };
  auto srv = Server::listen(
      o, [](Request& r, ResponseWriter& w) { (void)w.write(r.path == "/health" ? "ok" : "got " + r.body); });
  ASSERT_TRUE(srv.ok());
  const std::uint16_t port = (*srv)->port();
  testsupport::RawConn a(port), b(port);
  ASSERT_TRUE(a.send(kStalledHead) && b.send(kStalledHead));
  // Both taken up once a request is refused for the cap.
  testsupport::waitUntil(
      [&] {
        auto probe = client().send(Context(), http::Request("GET", (*srv)->url() + "/v1/probe"), 100);
        return probe.ok() && probe->status == 503;
      },
      5s, 20ms);

  struct Case {
    const char* what;
    http::Request req;
    int status;
    std::string body;
  };
  Case cases[] = {
      {"a request at the cap", http::Request("POST", (*srv)->url() + "/v1/x", "hello"), 503,
       "server busy: too many connections\n"},
      {"the health route at the cap", http::Request("GET", (*srv)->url() + "/health"), 200, "ok"},
      {"the health route with a body", http::Request("POST", (*srv)->url() + "/health", "x"), 503,
       "server busy: too many connections\n"},
  };
  for (auto& c : cases) {
    auto t = timed(c.req);
    ASSERT_TRUE(t.answer.ok()) << c.what << ": " << t.answer.error().message();
    EXPECT_EQ(t.answer->status, c.status) << c.what;
    EXPECT_EQ(t.answer->body, c.body) << c.what;
    // At once, not at the stalled bodies' idle deadline; the margin is for
    // a loaded machine.
    EXPECT_LT(t.took, 3s) << c.what << ": waited for a connection to close";
  }
  // A raw client sees the whole answer, not a reset, though it sent a body.
  testsupport::RawConn c(port);
  ASSERT_TRUE(c.send(kStalledHead));
  bool ended = false;
  const std::string reply = c.readToEnd(&ended);
  EXPECT_TRUE(ended);
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 503 Service Unavailable\r\n")) << reply;
  EXPECT_NE(reply.find("Connection: close\r\n"), std::string::npos) << reply;
  EXPECT_TRUE(reply.ends_with("\r\n\r\nserver busy: too many connections\n")) << reply;

  // The stalled bodies are cut at their idle deadline; the server serves
  // again.
  EXPECT_EQ(a.readToEnd(), "");
  EXPECT_EQ(b.readToEnd(), "");
  Result<http::Response> after = Error::New("not sent");
  testsupport::waitUntil(
      [&] {
        after = client().send(Context(), http::Request("POST", (*srv)->url() + "/v1/x", "hello"), 100);
        return after.ok() && after->status == 200;
      },
      5s, 20ms);
  ASSERT_TRUE(after.ok()) << after.error().message();
  EXPECT_EQ(after->body, "got hello");
}

// A body that keeps arriving, slower than its idle deadline allows between
// none of its pieces, is read whole however long it takes in all; one that
// goes quiet is cut its idle deadline after its last byte, without an answer.
TEST(Server, ABodyThatGoesQuietIsCutAtItsIdleDeadline) {
  Options o;
  o.readBodyTimeout = 20s;
  o.readBodyIdleTimeout = 1s;  // ten times the steady body's pauses
  auto srv = Server::listen(o, [](Request& r, ResponseWriter& w) { (void)w.write("got " + r.body); });
  ASSERT_TRUE(srv.ok());

  testsupport::RawConn steady((*srv)->port());
  ASSERT_TRUE(steady.send("POST / HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 10\r\n\r\n"));
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(100ms);  // a second in all, 100 ms apart
    ASSERT_TRUE(steady.send("x"));
  }
  const std::string whole = steady.readToEnd();
  EXPECT_TRUE(whole.starts_with("HTTP/1.1 200 OK")) << whole;
  EXPECT_NE(whole.find("\r\ngot xxxxxxxxxx\r\n"), std::string::npos) << whole;

  testsupport::RawConn quiet((*srv)->port(), 20s);
  const auto t0 = Clock::now();
  ASSERT_TRUE(quiet.send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nxx"));
  bool ended = false;
  EXPECT_EQ(quiet.readToEnd(&ended), "");
  EXPECT_TRUE(ended);
  const auto took = Clock::now() - t0;
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 10s) << "waited for the whole body's deadline";
}

// A failed accept (no descriptor left) does not end accepting: the server
// tries again, and takes the connection once a descriptor is free.
TEST(Server, AcceptingResumesAfterDescriptorsRanOut) {
  auto srv = Server::listen({}, [](Request&, ResponseWriter& w) { (void)w.write("served"); });
  ASSERT_TRUE(srv.ok());
  // Served once first, so that the server's threads are up before the
  // descriptors run out; and a timer waited for, as the retry will: a
  // sanitizer build checks each type the first time it meets it, through a
  // pipe of its own, which it could not open then.
  auto first = client().send(Context(), http::Request("GET", (*srv)->url() + "/"), 100);
  ASSERT_TRUE(first.ok());
  {
    boost::asio::io_context ioc;
    boost::asio::steady_timer t(ioc, 1ms);
    t.async_wait([](boost::system::error_code) {});
    ioc.run();
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  timeval tv{.tv_sec = 10, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons((*srv)->port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // A new descriptor takes the lowest free number, which the limit bars.
  int lowestFree = 0;
  while (::fcntl(lowestFree, F_GETFD) != -1) ++lowestFree;
  rlimit none = saved;
  none.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  // Connecting takes no descriptor here; the server's accept finds none.
  const int connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_EQ(connected, 0);

  const std::string req = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
  std::string reply;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  EXPECT_NE(reply.find("\r\nserved\r\n"), std::string::npos) << "the connection was never accepted: " << reply;
}

// Three thousand clients that send a head and part of a body, at a proxy
// whose health route stays answered at the cap: the health route answers at
// once throughout, a normal request gets the 503 at once, the clients past
// the cap get it at once too, and those the proxy serves are cut at their
// idle deadline. The threads stay bounded by the cap. The idle deadline is
// 6 s here: without the answer at the cap, health and the normal request
// would wait in the listen queue until the stalled clients before them were
// cut, 6 s for each round of the cap.
TEST(ServerStorm, StalledClientsLeaveTheHealthRouteAnswering) {
  constexpr int kStalled = 3000;
  constexpr std::size_t kCap = 200;
  constexpr auto kIdle = 6s;
  if (platform::raiseOpenFileLimit() < 2 * kStalled + 512) GTEST_SKIP() << "too few file descriptors allowed";
  testsupport::FakeService upstream(testsupport::FakeService::Options{.defaults = false});
  upstream.route("POST", "/v1/x", testsupport::FakeReply::Text("relayed"));
  auto proxy = revproxy::ReverseProxy::New({.upstream = upstream.url(), .client = {.noProxy = true}});
  ASSERT_TRUE(proxy.ok());
  revproxy::ListenOptions lo;
  lo.server.maxConnections = kCap;
  lo.server.readBodyIdleTimeout = kIdle;
  lo.server.servedAtCap = [](const Request& r) { return r.path == "/health"; };
  auto srv = revproxy::LoopbackProxy::listen(lo, *proxy, [next = (*proxy)->handler()](Request& r, ResponseWriter& w) {
    if (r.path == "/health") {
      (void)w.write("ok");
      return;
    }
    next(r, w);
  });
  ASSERT_TRUE(srv.ok());
  const std::string url = (*srv)->url();
  const int idleThreads = threadCount();

  std::atomic<bool> storming{true};
  std::atomic<int> peak{0};
  std::thread sampler([&] {
    while (storming) {
      peak = std::max(peak.load(), threadCount());
      std::this_thread::sleep_for(5ms);
    }
  });
  const auto t0 = Clock::now();
  std::vector<std::unique_ptr<testsupport::RawConn>> stalled;
  stalled.reserve(kStalled);
  std::vector<Clock::duration> healthTimes;
  for (int i = 0; i < kStalled; ++i) {
    stalled.push_back(std::make_unique<testsupport::RawConn>((*srv)->port(), 60s));
    ASSERT_TRUE(stalled.back()->connected()) << i;
    (void)stalled.back()->send(kStalledHead);
    if (i % 500 == 499) {
      auto h = timed(http::Request("GET", url + "/health"));
      ASSERT_TRUE(h.answer.ok()) << h.answer.error().message();
      EXPECT_EQ(h.answer->status, 200);
      EXPECT_EQ(h.answer->body, "ok");
      healthTimes.push_back(h.took);
    }
  }
  auto normal = timed(http::Request("POST", url + "/v1/x", "hello"));
  ASSERT_TRUE(normal.answer.ok()) << normal.answer.error().message();
  EXPECT_TRUE(normal.answer->status == 503 || (normal.answer->status == 200 && normal.answer->body == "relayed"))
      << normal.answer->status << " " << normal.answer->body;

  int refused = 0, cut = 0, other = 0;
  for (auto& conn : stalled) {
    bool ended = false;
    const std::string got = conn->readToEnd(&ended);
    if (ended && got.starts_with("HTTP/1.1 503") && got.ends_with("server busy: too many connections\n")) {
      ++refused;
    } else if (ended && got.empty()) {
      ++cut;
    } else {
      ++other;
    }
  }
  const auto took = Clock::now() - t0;
  storming = false;
  sampler.join();
  stalled.clear();

  // The functional bound is 1 s; what is checked allows for a sanitizer
  // build on a loaded machine and stays below the idle deadline the queue
  // would cost.
  for (const auto& h : healthTimes) EXPECT_LT(h, 4s);
  EXPECT_LT(normal.took, 4s);
  // Each was answered at once or served and cut (more than the cap of them
  // when the flood outlasts a deadline and the cut ones' places are taken).
  EXPECT_EQ(other, 0);
  EXPECT_GT(refused, 0);
  EXPECT_EQ(refused + cut, kStalled);
  // Every stalled client was closed by the idle deadline and some slack.
  EXPECT_LT(took, kIdle + 20s);
  // One thread per connection served, the cap of them at most, beside the
  // sampler's, the deadline watcher's and the upstream's own.
  EXPECT_LE(peak.load(), idleThreads + static_cast<int>(kCap) + 16);
}

}  // namespace
}  // namespace tollvane::base::server
