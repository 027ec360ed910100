// The loopback reverse-proxy core: what every local proxy relies on.
#include "base/revproxy.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio.hpp>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "tests/support/fake_service.h"
#include "tests/support/raw_conn.h"
#include "tests/support/temp_dir.h"

namespace tollvane::base::revproxy {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

struct Served {
  std::shared_ptr<ReverseProxy> proxy;
  std::unique_ptr<LoopbackProxy> server;
};

Served serveProxy(Config cfg, const Middleware& middleware = nullptr) {
  cfg.client.noProxy = true;
  cfg.client.followRedirects = false;
  auto proxy = ReverseProxy::New(std::move(cfg));
  EXPECT_TRUE(proxy.ok()) << proxy.error().message();
  server::Handler h = (*proxy)->handler();
  auto srv = LoopbackProxy::listen(ListenOptions{}, *proxy, middleware ? middleware(h) : h);
  EXPECT_TRUE(srv.ok()) << srv.error().message();
  return {*proxy, std::move(*srv)};
}

http::Client& client() {
  static http::Client c([] {
    http::ClientOptions o;
    o.noProxy = true;
    o.followRedirects = false;
    return o;
  }());
  return c;
}

// A raw connection, for what an HTTP client library would not send.
class RawConn {
 public:
  explicit RawConn(std::uint16_t port) : sock_(ioc_) {
    sock_.connect({asio::ip::make_address("127.0.0.1"), port});
    timeval tv{5, 0};  // a missing answer fails the test instead of hanging it
    ::setsockopt(sock_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  void send(std::string_view bytes) { asio::write(sock_, asio::buffer(bytes.data(), bytes.size())); }
  // Reads until `marker` has arrived (or the connection ends or stalls).
  std::string readUntil(std::string_view marker) {
    char buf[4096];
    while (got_.find(marker) == std::string::npos) {
      boost::system::error_code ec;
      std::size_t n = sock_.read_some(asio::buffer(buf), ec);
      if (ec || n == 0) break;
      got_.append(buf, n);
    }
    return got_;
  }

 private:
  asio::io_context ioc_;
  asio::ip::tcp::socket sock_;
  std::string got_;
};

TEST(ReverseProxy, OnlyOriginFormTargetsAreProxied) {
  testsupport::FakeService upstream, other;
  other.route("GET", "/secret", testsupport::FakeReply::Text("other server"));
  auto p = serveProxy({.upstream = upstream.url()});
  const std::string otherHost = "127.0.0.1:" + std::to_string(other.port());
  for (const std::string& target :
       {"@" + otherHost + "/secret", "http://" + otherHost + "/secret", otherHost, std::string("*")}) {
    RawConn c(p.server->port());
    c.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const std::string answer = c.readUntil("\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 400 ", 0), 0u) << target << ": " << answer;
  }
  // A path that a proxy's own rewriting turned into something else is refused as well.
  auto rewriting = serveProxy({.upstream = upstream.url()}, [&](server::Handler next) -> server::Handler {
    return [&, next](server::Request& req, server::ResponseWriter& w) {
      req.path = "@" + otherHost + "/secret";
      next(req, w);
    };
  });
  auto r = client().send(Context(), http::Request("GET", rewriting.server->url() + "/v1/models"), 1024);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 400);
  EXPECT_TRUE(other.requests().empty());
  EXPECT_TRUE(upstream.requests().empty());
}

TEST(ReverseProxy, AnswersContinueAndDropsHopByHopHeaders) {
  testsupport::FakeService upstream;
  upstream.route("POST", "/echo",
                 [](const testsupport::RecordedRequest& r) { return testsupport::FakeReply::Text("got " + r.body); });
  auto p = serveProxy({.upstream = upstream.url()});
  RawConn c(p.server->port());
  c.send(
      "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\nExpect: 100-continue\r\n"
      "Connection: keep-alive, X-Hop-Secret\r\nX-Hop-Secret: 1\r\nKeep-Alive: timeout=5\r\nTE: trailers\r\n"
      "X-Kept: yes\r\n\r\n");
  // The client waits to hear before it sends its body.
  EXPECT_EQ(c.readUntil("\r\n\r\n").rfind("HTTP/1.1 100 Continue\r\n\r\n", 0), 0u);
  c.send("hello");
  EXPECT_NE(c.readUntil("got hello").find("got hello"), std::string::npos);
  auto seen = upstream.requests("POST", "/echo");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("X-Kept"), "yes");
  for (const char* gone : {"X-Hop-Secret", "Keep-Alive", "TE", "Expect", "Connection"}) {
    EXPECT_FALSE(seen[0].headers.has(gone)) << gone;
  }
}

// The upstream sends part of its answer and then breaks off.
TEST(ReverseProxy, AnUpstreamCutEndsTheClientsConnectionAbnormally) {
  struct Case {
    const char* name;
    std::optional<std::string> length;  // declared Content-Length, else chunked
    bool cut;
  } cases[] = {{"chunked, cut", std::nullopt, true},
               {"declared length, cut", "100", true},
               {"chunked, whole", std::nullopt, false}};
  for (const auto& tc : cases) {
    auto upstream = server::Server::listen({}, [&](server::Request&, server::ResponseWriter& w) {
      if (tc.length) w.headers().set("Content-Length", *tc.length);
      (void)w.write("partial answer");
      if (tc.cut) w.hijack().close();
    });
    ASSERT_TRUE(upstream.ok());
    std::vector<Failure> failures;
    std::mutex mu;
    auto p =
        serveProxy({.upstream = (*upstream)->url(), .onFailure = [&](const Failure& f, server::ResponseWriter&, Call&) {
                      std::lock_guard lock(mu);
                      failures.push_back(f);
                    }});
    auto s = client().open(Context(), http::Request("GET", p.server->url() + "/stream"));
    ASSERT_TRUE(s.ok()) << tc.name << ": " << s.error().message();
    auto body = (*s)->readUpTo(1 << 20);
    if (tc.cut) {
      EXPECT_FALSE(body.ok()) << tc.name << ": the client took a cut answer for a whole one";
      std::lock_guard lock(mu);
      ASSERT_EQ(failures.size(), 1u) << tc.name;
      EXPECT_EQ(failures[0].path, "/stream");
    } else {
      ASSERT_TRUE(body.ok()) << tc.name << ": " << body.error().message();
      EXPECT_EQ(*body, "partial answer");
    }
  }
}

TEST(ReverseProxy, StopAbandonsUpstreamCallsPendingPastItsBound) {
  // A relay that holds the request far longer than the stop may wait.
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  std::promise<void> arrived;
  auto upstream = server::Server::listen({}, [&](server::Request&, server::ResponseWriter& w) {
    arrived.set_value();
    std::unique_lock lock(mu);
    cv.wait_for(lock, 60s, [&] { return release; });
    (void)w.write("late");
  });
  ASSERT_TRUE(upstream.ok());
  auto p = serveProxy({.upstream = (*upstream)->url()});
  auto answered = std::async(std::launch::async, [&] {
    return client().send(Context(), http::Request("POST", p.server->url() + "/v1/messages", "{}"), 1024);
  });
  arrived.get_future().wait();
  const auto start = std::chrono::steady_clock::now();
  p.server->stop(200ms);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, 5s) << "the stop waited for the relay";
  auto r = answered.get();
  EXPECT_TRUE(!r.ok() || r->status == 502);
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
}

TEST(ReverseProxy, FailuresNameMethodPathAndHostButNoQueryOrHeaderValue) {
  std::uint16_t deadPort;
  {
    testsupport::FakeService gone;
    deadPort = gone.port();
  }
  std::vector<Failure> failures;
  auto p = serveProxy({.upstream = "http://127.0.0.1:" + std::to_string(deadPort) + "/base?tenant=QUERYSECRET",
                       .onFailure = [&](const Failure& f, server::ResponseWriter&, Call&) { failures.push_back(f); }});
  http::Request req("POST", p.server->url() + "/v1/messages?key=KEYSECRET", "{}");
  req.headers.set("Authorization", "Bearer HEADERSECRET");
  auto r = client().send(Context(), req, 1024);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->status, 502);
  ASSERT_EQ(failures.size(), 1u);
  const Failure& f = failures[0];
  EXPECT_EQ(f.method, "POST");
  EXPECT_EQ(f.path, "/v1/messages");
  EXPECT_EQ(f.host, "127.0.0.1:" + std::to_string(deadPort));
  ASSERT_TRUE(f.error);
  for (const char* secret : {"QUERYSECRET", "KEYSECRET", "HEADERSECRET"}) {
    EXPECT_EQ(f.error.message().find(secret), std::string::npos) << f.error.message();
  }
}

TEST(ReverseProxy, TheRequestBodyIsHandedThroughWithoutACopy) {
  const void* readByServer = nullptr;
  const void* sentUpstream = nullptr;
  std::size_t sentSize = 0;
  Config cfg{.upstream = "http://127.0.0.1:9/"};
  cfg.send = [&](const Context&, http::Request&& out, Call&) -> Result<std::unique_ptr<http::ResponseStream>> {
    sentUpstream = out.body ? out.body->data() : nullptr;
    sentSize = out.body ? out.body->size() : 0;
    return Error::New("not sent");
  };
  auto p = serveProxy(std::move(cfg), [&](server::Handler next) -> server::Handler {
    return [&, next](server::Request& req, server::ResponseWriter& w) {
      readByServer = req.body.data();
      next(req, w);
    };
  });
  const std::string big(8u << 20, 'x');
  auto r = client().send(Context(), http::Request("POST", p.server->url() + "/v1/messages", big), 1024);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 502);
  EXPECT_EQ(sentSize, big.size());
  EXPECT_EQ(sentUpstream, readByServer) << "the body was copied on its way upstream";
}

// The seam a rewriting proxy uses for answers: status, headers and filters
// over the streamed body, chained by the core in the order given, each with
// the state its request began with.
TEST(ReverseProxy, AResponseHookRewritesTheStreamedBody) {
  class Upper final : public BodyFilter {
   public:
    Result<std::string> write(std::string_view piece) override {
      std::string out(piece);
      for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return out;
    }
    Result<std::string> finish() override { return std::string("!"); }
  };
  // Doubles every byte and ends with its own mark: what it gets shows the
  // order of the chain (the first filter's end passes it too).
  class Twice final : public BodyFilter {
   public:
    Result<std::string> write(std::string_view piece) override {
      std::string out;
      for (char c : piece) out.append(2, c);
      return out;
    }
    Result<std::string> finish() override { return std::string("."); }
  };
  struct Path final : CallState {
    std::string path;
  };
  testsupport::FakeService upstream;
  upstream.route("GET", "/v1/x", testsupport::FakeReply::Text("quiet"));
  auto p = serveProxy({.upstream = upstream.url(),
                       .begin = [](server::Request& req) -> std::unique_ptr<CallState> {
                         auto s = std::make_unique<Path>();
                         s->path = req.path;
                         return s;
                       },
                       .onResponse =
                           [](Call& call, Answer& a) {
                             a.headers.set("X-Rewritten", call.stateAs<Path>().path);
                             a.filters.push_back(std::make_unique<Upper>());
                             a.filters.push_back(std::make_unique<Twice>());
                           }});
  auto r = client().send(Context(), http::Request("GET", p.server->url() + "/v1/x"), 1024);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->body, "QQUUIIEETT!!.");
  EXPECT_EQ(r->headers.get("X-Rewritten"), "/v1/x");
  EXPECT_EQ(r->headers.get("Content-Length"), "");
}

// A filter that holds the answer whole keeps the status back until its
// bytes: when it fails, the failure hook answers in the answer's place, with
// none of the upstream's headers, and the client reads a whole error answer.
// A filter that streams has begun the answer already: its failure ends the
// client's connection abnormally.
TEST(ReverseProxy, AFilterThatHoldsTheAnswerFailsWithTheHooksAnswer) {
  class Holder final : public BodyFilter {
   public:
    Holder(bool holds, bool fails) : holds_(holds), fails_(fails) {}
    Result<std::string> write(std::string_view piece) override {
      if (fails_) return Error::New("too much to hold");
      held_.append(piece);
      return std::string(holds_ ? "" : "streamed:");
    }
    Result<std::string> finish() override { return "<" + held_ + ">"; }
    bool holdsWhole() const override { return holds_; }

   private:
    bool holds_, fails_;
    std::string held_;
  };
  testsupport::FakeService upstream;
  upstream.route("GET", "/v1/x", [](const testsupport::RecordedRequest&) {
    auto r = testsupport::FakeReply::Text("answer");
    r.headers = {{"X-Upstream", "1"}};
    return r;
  });
  struct Case {
    const char* what;
    bool holds, fails;
    bool whole;  // the client reads a whole answer
    int status;
    std::string body;
    bool upstreamHeaders;
  };
  const Case cases[] = {
      {"holds and gives it all at the end", true, false, true, 200, "<answer>", true},
      {"holds and fails: the hook's answer", true, true, true, 507, "not held\n", false},
      {"streams and fails: cut", false, true, false, 200, "", true},
  };
  for (const Case& c : cases) {
    auto p = serveProxy(
        {.upstream = upstream.url(),
         .onResponse = [&](Call&, Answer& a) { a.filters.push_back(std::make_unique<Holder>(c.holds, c.fails)); },
         .onFailure =
             [](const Failure& f, server::ResponseWriter& w, Call&) {
               if (!w.headerWritten() && f.error.message() == "too much to hold") plainError(w, 507, "not held");
             }});
    auto r = client().send(Context(), http::Request("GET", p.server->url() + "/v1/x"), 1024);
    ASSERT_EQ(r.ok(), c.whole) << c.what << ": " << (r.ok() ? r->body : r.error().message());
    if (!r.ok()) continue;
    EXPECT_EQ(r->status, c.status) << c.what;
    EXPECT_EQ(r->body, c.body) << c.what;
    EXPECT_EQ(r->headers.has("X-Upstream"), c.upstreamHeaders) << c.what;
  }
}

// A small answer reaches the client in one write (one segment on loopback,
// where the proxy sends without delay), not as a head, a body and an end of
// its own that each wake the client: an answer of declared length passed as
// it came, and one a filter holds whole. A stream's head still goes at once,
// before its first event.
TEST(ReverseProxy, ASmallAnswerReachesTheClientInOneWrite) {
  class Holder final : public BodyFilter {
   public:
    Result<std::string> write(std::string_view piece) override {
      held_.append(piece);
      return std::string();
    }
    Result<std::string> finish() override { return held_; }
    bool holdsWhole() const override { return true; }

   private:
    std::string held_;
  };
  std::promise<void> headSeen;
  auto upstream = server::Server::listen({}, [&](server::Request& r, server::ResponseWriter& w) {
    w.headers().set("Content-Type", "application/json");
    if (r.path == "/declared") w.headers().set("Content-Length", "11");
    if (r.path == "/stream") {
      (void)w.writeHeader(200);
      // The first event waits until the client has the head.
      (void)headSeen.get_future().wait_for(5s);
    }
    (void)w.write(R"({"ok":true})");
  });
  ASSERT_TRUE(upstream.ok());
  struct Case {
    const char* what;
    const char* path;
    bool held;
    std::string body;  // as the client reads it after the head
  };
  const Case cases[] = {
      {"passed as it came, with its length", "/declared", false, R"({"ok":true})"},
      {"held whole by a filter", "/chunked", true, "b\r\n{\"ok\":true}\r\n0\r\n\r\n"},
  };
  for (const Case& c : cases) {
    auto p = serveProxy({.upstream = (*upstream)->url(), .onResponse = [&](Call&, Answer& a) {
                           if (c.held) a.filters.push_back(std::make_unique<Holder>());
                         }});
    testsupport::RawConn conn(p.server->port(), 5s);
    ASSERT_TRUE(conn.send(std::string("GET ") + c.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
    const std::string answer = conn.readToEnd();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << c.what << ": " << answer;
    EXPECT_TRUE(answer.ends_with("\r\n\r\n" + c.body)) << c.what << ": " << answer;
    EXPECT_EQ(conn.dataSegmentsIn(), 1u) << c.what << ": " << answer;
  }
  auto p = serveProxy({.upstream = (*upstream)->url()});
  RawConn stream(p.server->port());
  stream.send("GET /stream HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(stream.readUntil("\r\n\r\n").starts_with("HTTP/1.1 200 OK\r\n"));
  headSeen.set_value();
  EXPECT_NE(stream.readUntil("0\r\n\r\n").find(R"({"ok":true})"), std::string::npos);
}

// A proxy listens on loopback only unless told otherwise; the refusal comes
// before any socket is bound.
TEST(LoopbackProxy, ListensOnLoopbackOnly) {
  struct Case {
    std::string host;
    bool allowed;
  };
  const std::vector<Case> cases{{"127.0.0.1", true}, {"127.9.9.9", true},    {"::1", true},        {"0.0.0.0", false},
                                {"::", false},       {"192.168.1.1", false}, {"localhost", false}, {"", false}};
  for (const Case& c : cases) {
    ListenOptions o;
    o.server.host = c.host;
    auto srv = LoopbackProxy::listen(o, nullptr, [](server::Request&, server::ResponseWriter&) {});
    if (c.allowed) {
      // ::1 may be missing on a machine without IPv6; only the refusal text matters then.
      if (!srv.ok()) {
        EXPECT_EQ(srv.error().message().find("refusing"), std::string::npos) << c.host;
      }
    } else {
      ASSERT_FALSE(srv.ok()) << c.host;
      EXPECT_EQ(srv.error().message(), "refusing non-loopback listener " + c.host) << c.host;
    }
  }
}

// The connection cap follows the descriptors the process may hold: about
// five for each connection beside some for the process's own files, and
// never more than the default cap.
TEST(LoopbackProxy, TheConnectionCapFitsTheDescriptorLimit) {
  const std::pair<std::size_t, std::size_t> cases[] = {
      {1024, 192}, {4096, 256}, {1u << 20, 256}, {256, 38}, {64, 1}, {0, 1},
  };
  for (const auto& [descriptors, cap] : cases) EXPECT_EQ(connectionCapFor(descriptors), cap) << descriptors;
  EXPECT_EQ(connectionCapFor(1u << 20), kDefaultMaxConnections);
}

TEST(ReverseProxy, RefusesAnUpstreamThatIsNotAnHTTPURL) {
  for (const char* bad : {"not a url", "ftp://127.0.0.1/", "http://"}) {
    auto p = ReverseProxy::New({.upstream = bad});
    ASSERT_FALSE(p.ok()) << bad;
    EXPECT_EQ(p.error().message().rfind(std::string("parse upstream \"") + bad + "\": ", 0), 0u) << p.error().message();
  }
}

}  // namespace
}  // namespace tollvane::base::revproxy
