#include "base/server.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <sys/resource.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/http.h"
#include "tests/base/server_fixture.h"
#include "tests/support/raw_conn.h"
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

TEST(Server, TheHeadLimitCountsTheWholeHeadAsItCameAndTheRefusalsAreTheOptionsOwn) {
  std::atomic<int> calls{0};
  std::atomic<int> lastVersion{0};
  Options o;
  o.maxHeaderBytes = 1024;
  o.refusal = [](int status, ResponseWriter& w) {
    w.headers().set("Content-Length", "0");
    w.headers().set("X-Refused", "yes");
    (void)w.writeHeader(status);
  };
  auto srv = serve(
      [&](const Request& r, ResponseWriter& w) {
        ++calls;
        lastVersion = r.version;
        w.headers().set("Content-Length", "0");
        (void)w.writeHeader(204);
      },
      o);
  const auto ask = [&](const std::string& raw) {
    testsupport::RawConn c(srv->port(), 5s);
    c.send(raw);
    const std::string reply = c.readToEnd();
    return reply.substr(0, reply.find("\r\n"));
  };
  const std::string start = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\nX-Pad: ";
  const std::string exact = start + std::string(1024 - start.size() - 4, 'p') + "\r\n\r\n";
  ASSERT_EQ(exact.size(), 1024u);
  EXPECT_EQ(ask(exact), "HTTP/1.1 204 No Content");
  // One byte more, sent at once: refused all the same.
  EXPECT_EQ(ask(start + std::string(1024 - start.size() - 3, 'p') + "\r\n\r\n"),
            "HTTP/1.1 431 Request Header Fields Too Large");
  EXPECT_EQ(ask("GET  / HTTP/1.1\r\nHost: x\r\n\r\n"), "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(ask("GET / HTTP/1.0\r\nHost: x\r\n\r\n"), "HTTP/1.1 204 No Content");
  EXPECT_EQ(lastVersion.load(), 10);
  // The refusal's own headers.
  testsupport::RawConn c(srv->port(), 5s);
  c.send("BAD\r\n\r\n");
  EXPECT_NE(c.readToEnd().find("X-Refused: yes\r\n"), std::string::npos);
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
  // The stream would run for ever; the margin is for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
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

// A "ping" request was answered, or its connection was cut without an answer
// no sooner than `atLeast` and within a few seconds.
void expectAnsweredOrCut(const char* name, const std::string& reply, std::chrono::steady_clock::duration took,
                         bool answered, std::chrono::milliseconds atLeast,
                         std::chrono::milliseconds atMost = std::chrono::seconds(3)) {
  if (answered) {
    EXPECT_NE(reply.find("200 OK"), std::string::npos) << name << ": " << reply;
    EXPECT_NE(reply.find("got ping"), std::string::npos) << name << ": " << reply;
  } else {
    EXPECT_EQ(reply, "") << name;
    EXPECT_GE(took, atLeast) << name;
    EXPECT_LT(took, atMost) << name;
  }
}

TEST(Server, HeaderReadTimeoutClosesSlowConnectionsButNotSlowBodiesOrHandlers) {
  Options o;
  // Far above the moment it takes to send a head at once, which a loaded
  // machine can stretch by a scheduling delay or two.
  o.readHeaderTimeout = 400ms;
  auto srv = serve(
      [](const Request& r, ResponseWriter& w) {
        std::this_thread::sleep_for(600ms);  // longer than the header limit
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
    // Timed from before the connection: the header limit counts from its
    // accept, which can come long before this thread runs again.
    const auto t0 = std::chrono::steady_clock::now();
    RawConn conn(srv->port());
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(600ms);
      conn.send(c.pieces[i]);
    }
    const std::string reply = conn.readToEnd();
    expectAnsweredOrCut(c.name, reply, std::chrono::steady_clock::now() - t0, c.answered, 350ms);
  }
}

TEST(Server, BodyReadTimeoutCutsStalledBodiesButNotSlowHandlers) {
  Options o;
  // The limit is far above the 100 ms the in-time body takes, so that a
  // loaded machine's late wake-ups cannot push that body past it.
  o.readBodyTimeout = 1s;
  auto srv = serve(
      [](const Request& r, ResponseWriter& w) {
        if (r.path == "/slow") std::this_thread::sleep_for(1500ms);  // longer than the body limit
        (void)w.write("got " + r.body);
      },
      o);
  struct Case {
    const char* name;
    std::string head;
    std::vector<std::string> pieces;  // sent 50 ms apart after the head, until the server closes
    bool answered;
  };
  const std::string post = "POST / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
  const std::vector<Case> cases{
      {"body in time", post + "Content-Length: 4\r\n\r\n", {"pi", "ng"}, true},
      {"slow handler",
       "POST /slow HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 4\r\n\r\n",
       {"ping"},
       true},
      {"declared body never finished", post + "Content-Length: 100\r\n\r\n", {"part"}, false},
      {"chunked body never finished", post + "Transfer-Encoding: chunked\r\n\r\n", {"4\r\nping\r\n"}, false},
      // The limit counts from when the server starts on the body, which a
      // busy machine can delay until much of a short drip has arrived: this
      // one would go on for 5 s, far past the limit from any start.
      {"body dripping past the limit", post + "Content-Length: 100\r\n\r\n", std::vector<std::string>(100, "x"), false},
  };
  for (const auto& c : cases) {
    testsupport::RawConn conn(srv->port(), 5s);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(conn.send(c.head)) << c.name;
    for (const auto& piece : c.pieces) {
      std::this_thread::sleep_for(50ms);
      if (!conn.send(piece)) break;  // the server has closed the connection
    }
    bool ended = false;
    const std::string reply = conn.readToEnd(&ended);
    EXPECT_TRUE(ended) << c.name << ": still open after 5 s";
    expectAnsweredOrCut(c.name, reply, std::chrono::steady_clock::now() - t0, c.answered, 900ms, 4s);
  }
}

// A body comes whole however it is cut into writes: with its head, after it,
// in pieces, large, followed at once by the next request on the connection
// (which must stay intact), or chunked.
TEST(Server, BodiesArriveWholeHoweverTheyAreSent) {
  const auto answer = [](std::string_view path, std::string_view body) {
    std::size_t sum = 0;
    for (unsigned char c : body) sum += c;
    return std::string(path) + " " + std::to_string(body.size()) + " " + std::to_string(sum) + ";";
  };
  auto srv = serve([&](const Request& r, ResponseWriter& w) {
    const std::string text = answer(r.path, r.body);
    w.headers().set("Content-Length", std::to_string(text.size()));
    (void)w.write(text);
  });
  // A request with a declared body, and its head alone.
  const auto post = [](std::string_view path, const std::string& body, bool close) {
    return "POST " + std::string(path) + " HTTP/1.1\r\nHost: x\r\n" + (close ? "Connection: close\r\n" : "") +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  const auto head = [&](std::string_view path, const std::string& body) {
    const std::string whole = post(path, body, true);
    return whole.substr(0, whole.size() - body.size());
  };
  std::string large(3u << 20, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 4096);
  const std::string ping = "ping";
  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // sent 20 ms apart
    std::string want;                 // the answers' bodies, in order
  };
  const Case cases[] = {
      {"with its head", {post("/a", ping, true)}, answer("/a", ping)},
      {"after its head", {head("/a", ping), ping}, answer("/a", ping)},
      {"in pieces", {head("/a", ping) + "p", "i", "ng"}, answer("/a", ping)},
      {"large, at once", {post("/big", large, true)}, answer("/big", large)},
      {"large, after its head", {head("/big", large), large}, answer("/big", large)},
      {"followed by the next request in one write",
       {post("/a", ping, false) + post("/b", "second", true)},
       answer("/a", ping) + answer("/b", "second")},
      {"the next request's head cut after the first body",
       {post("/a", ping, false) + "POST /b HT",
        "TP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 3\r\n\r\nxyz"},
       answer("/a", ping) + answer("/b", "xyz")},
      {"chunked",
       {"POST /c HTTP/1.1\r\nHost: x\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n2\r\npi\r\n",
        "2\r\nng\r\n0\r\n\r\n"},
       answer("/c", ping)},
  };
  for (const auto& c : cases) {
    testsupport::RawConn conn(srv->port(), 10s);
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(20ms);
      ASSERT_TRUE(conn.send(c.pieces[i])) << c.name;
    }
    // Each answer is a small body after its head.
    const std::string reply = conn.readToEnd();
    std::string bodies;
    for (std::size_t at = 0; (at = reply.find("\r\n\r\n", at)) != std::string::npos;) {
      at += 4;
      const std::size_t end = reply.find(';', at);
      if (end == std::string::npos) break;
      bodies += reply.substr(at, end + 1 - at);
      at = end + 1;
    }
    EXPECT_EQ(bodies, c.want) << c.name;
  }
}

// A reply far larger than one send arrives byte for byte however the handler
// writes it: whole or in uneven stretches (some empty), chunked or with its
// length, over plain and TLS connections.
TEST(Server, LargeRepliesArriveWholeHoweverTheyAreWritten) {
  testsupport::TempDir tmp;
  const testsupport::TestPKI pki = testsupport::makeTestPKI(tmp.path(), {"localhost"});
  ASSERT_FALSE(pki.rootCert.empty());
  std::string body(3u << 20, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + i / 4096);
  struct Case {
    const char* name;
    bool length;  // declares its length (otherwise chunked)
    bool parts;   // written in stretches (otherwise in one write)
  };
  const Case cases[] = {
      {"whole, chunked", false, false},
      {"whole, with its length", true, false},
      {"in stretches, chunked", false, true},
      {"in stretches, with its length", true, true},
  };
  const Handler handler = [&](const Request& r, ResponseWriter& w) {
    const Case& c = cases[std::stoul(r.path.substr(1))];
    if (c.length) w.headers().set("Content-Length", std::to_string(body.size()));
    if (!c.parts) {
      (void)w.write(body);
      return;
    }
    // Two writes of stretches from 1 byte to 700 KiB, with empty ones between.
    const std::string_view all(body);
    const std::size_t sizes[] = {1, 0, 700u << 10, 3, 0, 65536, 65537, 1u << 20};
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    for (std::size_t size : sizes) {
      parts.push_back(all.substr(at, size));
      at += size;
    }
    if (w.writeParts(parts)) return;
    (void)w.writeParts({all.substr(at, 12345), all.substr(at + 12345)});
  };
  for (const bool tls : {false, true}) {
    Options o;
    if (tls) o.tls = TLSConfig{pki.chainCert, pki.leafKey};
    auto srv = serve(handler, o);
    http::Client client(http::ClientOptions{.caFile = tls ? pki.rootCert : "", .noProxy = true});
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const std::string name = std::string(cases[i].name) + (tls ? " over TLS" : "");
      auto r = client.send(Context(), http::Request("GET", srv->url() + "/" + std::to_string(i)), body.size() + 1);
      ASSERT_TRUE(r.ok()) << name << ": " << r.error().message();
      EXPECT_EQ(r->status, 200) << name;
      EXPECT_EQ(r->headers.get("Content-Length"), cases[i].length ? std::to_string(body.size()) : "") << name;
      EXPECT_EQ(r->body.size(), body.size()) << name;
      EXPECT_TRUE(r->body == body) << name;
    }
  }
}

// A small answer goes out in as few writes as its framing allows: its head
// with its first bytes, and, when the handler says which bytes are the last,
// the end of a chunked body with them. On loopback, where the server sends
// without delay, each write is a segment of its own and wakes the client.
TEST(Server, ASmallAnswerGoesWithItsHeadInOneWrite) {
  const std::vector<std::string_view> kParts = {"hel", "", "lo"};
  struct Case {
    const char* name;
    std::function<void(ResponseWriter&)> write;
    std::string answer;  // after the status line
    std::uint32_t segments;
  };
  const Case cases[] = {
      {"written with its length",
       [](ResponseWriter& w) {
         w.headers().set("Content-Length", "5");
         (void)w.write("hello");
       },
       "Content-Length: 5\r\nConnection: close\r\n\r\nhello", 1},
      {"written chunked: the end follows alone", [](ResponseWriter& w) { (void)w.write("hello"); },
       "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 2},
      {"stretches written chunked", [&](ResponseWriter& w) { (void)w.writeParts(kParts); },
       "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 2},
      {"the last stretches, chunked, with their status",
       [&](ResponseWriter& w) {
         (void)w.writeGathered(201, kParts, true);
         // Nothing goes after the end: not these bytes, nor a second end.
         EXPECT_TRUE(w.write("more"));
       },
       "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 1},
      {"the last stretches after the head went alone",
       [&](ResponseWriter& w) {
         (void)w.writeHeader(200);
         (void)w.writeGathered(500, kParts, true);
       },
       "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 2},
      {"the last stretches with their length",
       [&](ResponseWriter& w) {
         w.headers().set("Content-Length", "5");
         (void)w.writeGathered(200, kParts, true);
       },
       "Content-Length: 5\r\nConnection: close\r\n\r\nhello", 1},
  };
  auto srv = serve([&](const Request& r, ResponseWriter& w) { cases[std::stoul(r.path.substr(1))].write(w); });
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    testsupport::RawConn conn(srv->port(), 10s);
    ASSERT_TRUE(conn.send("GET /" + std::to_string(i) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    const std::string reply = conn.readToEnd();
    const std::string status = i == 3 ? "HTTP/1.1 201 Created\r\n" : "HTTP/1.1 200 OK\r\n";
    EXPECT_EQ(reply, status + c.answer) << c.name;
    EXPECT_EQ(conn.dataSegmentsIn(), c.segments) << c.name;
  }
}

// Request bodies wait for room in the budget: large ones that arrive together
// are held one after another, never all at once; one that cannot fit is
// refused at once, and one that finds no room before its deadline is refused
// with 503.
TEST(Server, TheBodyBudgetBoundsWhatConcurrentBodiesHold) {
  constexpr std::size_t kKiB = 1024;
  auto budget = std::make_shared<BodyBudget>(1024 * kKiB);
  std::atomic<int> inside{0}, most{0};
  std::atomic<bool> hold{false};
  Options o;
  o.bodyBudget = budget;
  o.readBodyTimeout = 3s;
  auto srv = serve(
      [&](const Request& r, ResponseWriter& w) {
        const int now = ++inside;
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::sleep_for(100ms);
        while (hold && r.path == "/hold") std::this_thread::sleep_for(10ms);
        --inside;
        (void)w.write(std::to_string(r.body.size()));
      },
      o);
  http::Client c;
  std::vector<int> statuses(4);
  std::vector<std::thread> senders;
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    senders.emplace_back([&, i] {
      auto r = c.send(Context(), http::Request("POST", srv->url() + "/", std::string(768 * kKiB, 'x')), 100);
      statuses[i] = r ? r->status : -1;
    });
  }
  for (auto& t : senders) t.join();
  EXPECT_EQ(statuses, std::vector<int>(4, 200));
  EXPECT_EQ(most.load(), 1) << "bodies larger than half the budget were held at once";

  struct Case {
    const char* name;
    http::Request req;
    int status;
  };
  http::Request chunked("POST", srv->url() + "/", std::string(1536 * kKiB, 'x'));
  chunked.headers.set("Transfer-Encoding", "chunked");
  std::vector<Case> cases;
  cases.push_back(
      {"larger than the whole budget", http::Request("POST", srv->url() + "/", std::string(1025 * kKiB, 'x')), 413});
  cases.push_back({"chunked, growing past the budget", chunked, 413});
  for (auto& tc : cases) {
    auto r = c.send(Context(), tc.req, 100);
    ASSERT_TRUE(r.ok()) << tc.name << ": " << r.error().message();
    EXPECT_EQ(r->status, tc.status) << tc.name;
  }

  // A handler that keeps its body's room: the next large body finds none.
  // A request's room is given back only after its answer has gone out, so
  // the cases above may still hold some for a moment: wait for all of it
  // first, then for the holder's whole body.
  const auto waitForUse = [&](std::size_t bytes) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (budget->inUse() != bytes && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    return budget->inUse();
  };
  ASSERT_EQ(waitForUse(0), 0u);
  hold = true;
  std::thread holder(
      [&] { (void)c.send(Context(), http::Request("POST", srv->url() + "/hold", std::string(768 * kKiB, 'x')), 100); });
  EXPECT_EQ(waitForUse(768 * kKiB), 768 * kKiB);
  Options quick = o;
  quick.bodyBudgetWait = 200ms;
  quick.readBodyTimeout = 30s;  // what the body itself would have
  auto impatient = serve([](const Request&, ResponseWriter&) {}, quick);
  const auto t0 = std::chrono::steady_clock::now();
  auto r = c.send(Context(), http::Request("POST", impatient->url() + "/", std::string(768 * kKiB, 'x')), 1000);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->status, 503);
  // Refused at the budget's wait, far sooner than the body's own deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
  hold = false;
  holder.join();
  // The holder's answer can reach it just before its room is given back.
  EXPECT_EQ(waitForUse(0), 0u);
}

// Waits up to `limit` for the process to be back at `idle` threads.
int settleThreads(int idle, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  int n = threadCount();
  while (n > idle && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
    n = threadCount();
  }
  return n;
}

// Thousands of clients that send a head and never finish their bodies: the
// connection cap bounds the threads they take, each is cut at the body
// deadline, the threads go back to the idle count, and the server still
// answers afterwards. Short deadlines keep it to a few seconds.
TEST(ServerStorm, StalledBodiesAreCutAndTheThreadsComeBack) {
  constexpr int kStalled = 3000;
  constexpr std::size_t kCap = 200;
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < 2 * kStalled + 256) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 2 * kStalled + 256);
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  if (files.rlim_cur < kStalled + 256) GTEST_SKIP() << "too few file descriptors allowed: " << files.rlim_cur;
  Options o;
  o.readHeaderTimeout = 5s;
  o.readBodyTimeout = 100ms;
  o.maxConnections = kCap;
  std::atomic<int> handled{0};
  auto srv = serve(
      [&](const Request& r, ResponseWriter& w) {
        ++handled;
        (void)w.write("got " + r.body);
      },
      o);
  const int idle = settleThreads(0, 200ms);

  std::atomic<bool> storming{true};
  std::atomic<int> peak{0};
  std::thread sampler([&] {
    while (storming) {
      peak = std::max(peak.load(), threadCount());
      std::this_thread::sleep_for(5ms);
    }
  });
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<testsupport::RawConn>> stalled;
  stalled.reserve(kStalled);
  for (int i = 0; i < kStalled; ++i) {
    stalled.push_back(std::make_unique<testsupport::RawConn>(srv->port(), 60s));
    ASSERT_TRUE(stalled.back()->connected()) << i;
    (void)stalled.back()->send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\npartial");
  }
  int cut = 0;
  for (auto& conn : stalled) {
    bool ended = false;
    if (conn->readToEnd(&ended).empty() && ended) ++cut;
  }
  const auto took = std::chrono::steady_clock::now() - t0;
  storming = false;
  sampler.join();
  stalled.clear();

  EXPECT_EQ(cut, kStalled);
  EXPECT_EQ(handled.load(), 0);
  // About 1.5 s here (3000 bodies, 200 at a time, 100 ms each); the bound is
  // loose for a sanitizer build on a loaded machine. Without the body
  // deadline the clients would wait until their own 60 s ran out.
  EXPECT_LT(took, 45s);
  // One thread per connection served, the cap of them at most, beside the
  // sampler's own and the server's deadline watcher. A few more are allowed
  // for threads that are not the server's: the fault this guards against is
  // a thread for each of the thousands of stalled clients.
  EXPECT_LE(peak.load(), idle + static_cast<int>(kCap) + 8);
  EXPECT_LE(settleThreads(idle, 5s), idle);

  // Head and body in one write: the body is there when the server starts on
  // it, however late this thread would have sent a second write.
  testsupport::RawConn after(srv->port(), 10s);
  ASSERT_TRUE(after.send("POST / HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 5\r\n\r\nhello"));
  const std::string reply = after.readToEnd();
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply;
  EXPECT_NE(reply.find("\r\ngot hello\r\n"), std::string::npos) << reply;
}

TEST(Server, GracefulShutdownLetsTheRequestInFlightFinishAndClosesIdleConnections) {
  std::atomic<bool> entered{false}, release{false};
  auto srv = serve([&](const Request&, ResponseWriter& w) {
    entered = true;
    while (!release) std::this_thread::sleep_for(5ms);
    (void)w.write("done");
  });
  RawConn idle(srv->port());
  RawConn busy(srv->port());
  busy.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");  // keep-alive asked for
  while (!entered) std::this_thread::sleep_for(5ms);
  const auto t0 = std::chrono::steady_clock::now();
  auto stopped = std::async(std::launch::async, [&] { return srv->shutdownGracefully(5s); });
  // The idle connection closes as the stop begins: only then does the
  // request in flight answer, so its reply is written by a stopping server
  // however late this thread got to run.
  EXPECT_EQ(idle.readToEnd(), "");
  release = true;
  EXPECT_TRUE(stopped.get());
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_LT(took, 3s);
  const std::string reply = busy.readToEnd();
  EXPECT_NE(reply.find("200 OK"), std::string::npos) << reply;
  EXPECT_NE(reply.find("Connection: close"), std::string::npos) << reply;
  EXPECT_NE(reply.find("done"), std::string::npos) << reply;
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
