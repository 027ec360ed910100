#include "base/server.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/http.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_certs.h"

namespace tollvane::base::server {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<Server> serve(Handler h, Options o = {}) {
  auto s = Server::listen(std::move(o), std::move(h));
  EXPECT_TRUE(s.ok()) << s.error().message();
  return std::move(*s);
}

// Pumps bytes from one connection to a TCP socket and back until either side ends.
void tunnel(Conn& client, boost::asio::ip::tcp::socket& upstream) {
  std::thread back([&] {
    char buf[4096];
    boost::system::error_code ec;
    while (true) {
      std::size_t n = upstream.read_some(boost::asio::buffer(buf), ec);
      if (ec || n == 0) break;
      if (client.write(std::string_view(buf, n))) break;
    }
    client.closeWrite();
  });
  char buf[4096];
  while (true) {
    auto n = client.read(buf, sizeof buf);
    if (!n.ok() || *n == 0) break;
    boost::system::error_code ec;
    boost::asio::write(upstream, boost::asio::buffer(buf, *n), ec);
    if (ec) break;
  }
  boost::system::error_code ec;
  upstream.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ec);
  back.join();
}

TEST(Server, ConnectTunnelThroughAHijackedConnection) {
  auto target = serve([](const Request& r, ResponseWriter& w) { (void)w.write("target saw " + r.path); });
  std::atomic<int> connects{0};
  auto proxy = serve([&](const Request& r, ResponseWriter& w) {
    if (r.method != "CONNECT") {
      (void)w.writeHeader(405);
      return;
    }
    ++connects;
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket up(io);
    boost::system::error_code ec;
    auto colon = r.target.rfind(':');
    up.connect({boost::asio::ip::make_address(r.target.substr(0, colon)),
                static_cast<unsigned short>(std::stoi(r.target.substr(colon + 1)))},
               ec);
    if (ec) {
      (void)w.writeHeader(502);
      return;
    }
    Conn& c = w.hijack();
    ASSERT_FALSE(c.write("HTTP/1.1 200 Connection established\r\n\r\n"));
    tunnel(c, up);
  });
  http::ClientOptions o;
  o.proxy = proxy->url();
  http::Client c(o);
  // Plain http through the proxy is forwarded in absolute form, not tunnelled.
  auto res = c.send(Context(), http::Request{"GET", target->url() + "/through"}, 1000);
  ASSERT_TRUE(res.ok()) << res.error().message();
  EXPECT_EQ(res->status, 405);

  // A raw CONNECT, with the tunnelled request sent right behind it.
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket s(io);
  s.connect({boost::asio::ip::make_address("127.0.0.1"), proxy->port()});
  std::string hostport = "127.0.0.1:" + std::to_string(target->port());
  std::string connect = "CONNECT " + hostport + " HTTP/1.1\r\nHost: " + hostport + "\r\n\r\n" +
                        "GET /inner HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  boost::asio::write(s, boost::asio::buffer(connect));
  std::string all;
  char buf[1024];
  boost::system::error_code ec;
  while (true) {
    std::size_t n = s.read_some(boost::asio::buffer(buf), ec);
    if (ec) break;
    all.append(buf, n);
  }
  EXPECT_EQ(all.rfind("HTTP/1.1 200 Connection established\r\n\r\n", 0), 0u) << all;
  EXPECT_NE(all.find("target saw /inner"), std::string::npos) << all;
  EXPECT_EQ(connects.load(), 1);
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Server, InterceptsAConnectTunnelWithACertificateChosenByName) {
  testsupport::TempDir tmp;
  auto pki = testsupport::makeTestPKI(tmp.path(), {"api.example.test"});
  ASSERT_FALSE(pki.rootCert.empty());
  TLSIdentity id{slurp(pki.chainCert), slurp(pki.leafKey)};
  std::mutex mu;
  std::vector<std::string> asked;
  auto proxy = serve([&](const Request& r, ResponseWriter& w) {
    ASSERT_EQ(r.method, "CONNECT");
    Conn& c = w.hijack();
    ASSERT_FALSE(c.write("HTTP/1.1 200 Connection established\r\n\r\n"));
    auto colon = r.target.rfind(':');
    (void)c.serveTLS(
        [&](const std::string& name) -> Result<TLSIdentity> {
          std::lock_guard l(mu);
          asked.push_back(name);
          if (name != "api.example.test") return Error::New("no certificate for " + name);
          return id;
        },
        r.target.substr(0, colon),
        [](const Request& inner, ResponseWriter& iw) {
          (void)iw.write("intercepted " + inner.headers.get("Host") + " " + inner.target + (inner.tls ? " tls" : ""));
        });
  });
  http::ClientOptions o;
  o.proxy = proxy->url();
  o.caFile = pki.rootCert;
  http::Client c(o);
  for (int i = 0; i < 2; ++i) {  // the second request reuses the tunnel
    auto res =
        c.send(Context(), http::Request{"GET", "https://api.example.test/v1/models?x=" + std::to_string(i)}, 1000);
    ASSERT_TRUE(res.ok()) << res.error().message();
    EXPECT_EQ(res->body, "intercepted api.example.test /v1/models?x=" + std::to_string(i) + " tls");
  }
  auto refused = c.send(Context(), http::Request{"GET", "https://other.example.test/"}, 1000);
  EXPECT_FALSE(refused.ok());
  std::lock_guard l(mu);
  EXPECT_EQ(asked, (std::vector<std::string>{"api.example.test", "other.example.test"}));
}

TEST(Server, OversizedBodyGets413) {
  std::atomic<int> calls{0};
  Options o;
  o.maxBodyBytes = 100;
  auto srv = serve([&](const Request&, ResponseWriter&) { ++calls; }, o);
  http::Client c;
  auto res = c.send(Context(), http::Request("POST", srv->url() + "/", std::string(101, 'x')), 1000);
  ASSERT_TRUE(res.ok()) << res.error().message();
  EXPECT_EQ(res->status, 413);
  auto fits = c.send(Context(), http::Request("POST", srv->url() + "/", std::string(100, 'x')), 1000);
  ASSERT_TRUE(fits.ok());
  EXPECT_EQ(fits->status, 200);
  EXPECT_EQ(calls.load(), 1);
}

TEST(Server, HandlerExceptionGives500AndServerKeepsServing) {
  auto srv = serve([&](const Request& r, ResponseWriter& w) {
    if (r.path == "/boom") throw std::runtime_error("boom");
    (void)w.write("fine");
  });
  http::Client c;
  auto boom = c.send(Context(), http::Request{"GET", srv->url() + "/boom"}, 1000);
  ASSERT_TRUE(boom.ok());
  EXPECT_EQ(boom->status, 500);
  auto fine = c.send(Context(), http::Request{"GET", srv->url() + "/ok"}, 1000);
  ASSERT_TRUE(fine.ok());
  EXPECT_EQ(fine->body, "fine");
}

TEST(Server, ShutdownEndsOpenStreamsAndReturns) {
  std::atomic<bool> streaming{false};
  auto srv = serve([&](const Request&, ResponseWriter& w) {
    streaming = true;
    while (!w.write("tick\n")) std::this_thread::sleep_for(10ms);
  });
  http::Client c;
  auto s = c.open(Context(), http::Request{"GET", srv->url() + "/stream"});
  ASSERT_TRUE(s.ok());
  auto t0 = std::chrono::steady_clock::now();
  srv->shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
  EXPECT_TRUE(streaming.load());
  auto again = c.send(Context(), http::Request{"GET", srv->url() + "/"}, 10);
  EXPECT_FALSE(again.ok());
}

// A raw client connection, for requests sent in pieces and idle connections.
struct RawConn {
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::socket sock{ioc};
  explicit RawConn(std::uint16_t port) { sock.connect({boost::asio::ip::make_address("127.0.0.1"), port}); }
  void send(std::string_view data) { boost::asio::write(sock, boost::asio::buffer(data.data(), data.size())); }
  // Everything the server sends until it closes the connection.
  std::string readToEnd() {
    std::string out;
    char buf[4096];
    boost::system::error_code ec;
    while (!ec) {
      std::size_t n = sock.read_some(boost::asio::buffer(buf), ec);
      out.append(buf, n);
    }
    return out;
  }
};

TEST(Server, HeaderReadTimeoutClosesSlowConnectionsButNotSlowBodiesOrHandlers) {
  Options o;
  o.readHeaderTimeout = 100ms;
  auto srv = serve(
      [](const Request& r, ResponseWriter& w) {
        std::this_thread::sleep_for(200ms);  // longer than the header limit
        (void)w.write("got " + r.body);
      },
      o);
  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // sent with a pause longer than the limit in between
    bool answered;
  };
  const std::vector<Case> cases{
      {"idle", {}, false},
      {"headers cut short", {"POST / HTTP/1.1\r\nHost: x\r\n"}, false},
      {"body after a pause",
       {"POST / HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 4\r\n\r\n", "ping"},
       true},
  };
  for (const auto& c : cases) {
    RawConn conn(srv->port());
    const auto t0 = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(250ms);
      conn.send(c.pieces[i]);
    }
    const std::string reply = conn.readToEnd();
    const auto took = std::chrono::steady_clock::now() - t0;
    if (c.answered) {
      EXPECT_NE(reply.find("200 OK"), std::string::npos) << c.name << ": " << reply;
      EXPECT_NE(reply.find("got ping"), std::string::npos) << c.name << ": " << reply;
    } else {
      EXPECT_EQ(reply, "") << c.name;
      EXPECT_GE(took, 80ms) << c.name;
      EXPECT_LT(took, 3s) << c.name;
    }
  }
}

TEST(Server, GracefulShutdownLetsTheRequestInFlightFinishAndClosesIdleConnections) {
  std::atomic<bool> entered{false};
  auto srv = serve([&](const Request&, ResponseWriter& w) {
    entered = true;
    std::this_thread::sleep_for(300ms);
    (void)w.write("done");
  });
  RawConn idle(srv->port());
  RawConn busy(srv->port());
  busy.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");  // keep-alive asked for
  while (!entered) std::this_thread::sleep_for(5ms);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(srv->shutdownGracefully(5s));
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_LT(took, 3s);
  const std::string reply = busy.readToEnd();
  EXPECT_NE(reply.find("200 OK"), std::string::npos) << reply;
  EXPECT_NE(reply.find("Connection: close"), std::string::npos) << reply;
  EXPECT_NE(reply.find("done"), std::string::npos) << reply;
  EXPECT_EQ(idle.readToEnd(), "");
  http::Client c;
  EXPECT_FALSE(c.send(Context(), http::Request{"GET", srv->url() + "/"}, 100).ok());
}

TEST(Server, GracefulShutdownGivesUpAfterItsLimitAndClosesTheRest) {
  std::atomic<bool> entered{false}, release{false};
  auto srv = serve([&](const Request&, ResponseWriter& w) {
    entered = true;
    while (!release && !w.write("tick\n")) std::this_thread::sleep_for(10ms);
  });
  RawConn busy(srv->port());
  busy.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  while (!entered) std::this_thread::sleep_for(5ms);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(srv->shutdownGracefully(200ms));
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, 150ms);
  EXPECT_LT(took, 3s);
  release = true;
  EXPECT_NE(busy.readToEnd().find("tick"), std::string::npos);  // ends: the server closed it
}

TEST(Server, ListenRefusesBadAddress) {
  Options o;
  o.host = "not-an-ip";
  EXPECT_FALSE(Server::listen(o, [](const Request&, ResponseWriter&) {}).ok());
}

}  // namespace
}  // namespace tollvane::base::server
