/*
 * Drives the HTTP client against real servers started in the same process, and checks both what
 * the handler received and what send or open gave back. serve binds a server around a handler
 * lambda, and Seen carries the received requests from the server's threads to the test. send
 * collects a whole reply under a byte cap, while open returns a stream that is read in lines or
 * blocks. Handlers capture locals of the test by reference, so the flags, counters and records are
 * declared before the server and outlive it. Some handlers wait on an atomic flag that the test
 * sets to let them finish.
 */
#include "base/http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include "base/server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_certs.h"

namespace tollvane::base::http {
namespace {

using namespace std::chrono_literals;
using server::Server;

// Requests as the handler received them, copied in. The mutex is needed because handlers run on
// other threads than the test body that reads the list.
struct Seen {
  std::mutex mu;
  std::vector<server::Request> requests;
  void add(const server::Request& r) {
    std::lock_guard l(mu);
    requests.push_back(r);
  }
  // Returns a copy, so the caller can inspect it after the lock is gone. At least one request must
  // have been added, since back() on an empty vector is undefined.
  server::Request last() {
    std::lock_guard l(mu);
    return requests.back();
  }
  std::size_t size() {
    std::lock_guard l(mu);
    return requests.size();
  }
};

// The caller owns the server, which stops when the pointer is destroyed. A failed listen is
// recorded with EXPECT because ASSERT cannot be used in a function that returns a value.
std::unique_ptr<Server> serve(server::Handler h, server::Options o = {}) {
  auto s = Server::listen(std::move(o), std::move(h));
  EXPECT_TRUE(s.ok()) << s.error().message();
  return std::move(*s);
}

TEST(HTTPClient, SendsMethodHeadersBodyAndReadsReply) {
  Seen seen;
  auto srv = serve([&](const server::Request& r, server::ResponseWriter& w) {
    // Recorded before the reply is written, so once send returns, last() is the request just made.
    seen.add(r);
    w.headers().set("X-Reply", "yes");
    w.headers().set("Content-Type", "text/plain");
    (void)w.writeHeader(201);
    (void)w.write("hello ");
    (void)w.write(r.method);
  });
  Client c;
  struct Case {
    std::string method;
    std::optional<std::string> body;
  };
  // POST appears with and without a body: an unset optional must reach the server as an empty
  // body, just as it does for GET and DELETE.
  for (const Case& tc : std::vector<Case>{
           {"GET", {}}, {"POST", "{\"a\":1}"}, {"PUT", "x"}, {"DELETE", {}}, {"PATCH", "p"}, {"POST", {}}}) {
    Request req;
    req.method = tc.method;
    req.url = srv->url() + "/api/thing?x=1&y=two";
    req.headers.set("Authorization", "Bearer abc");
    req.body = tc.body;
    auto res = c.send(Context(), req, 1024);
    ASSERT_TRUE(res.ok()) << res.error().message();
    EXPECT_EQ(res->status, 201);
    EXPECT_EQ(res->body, "hello " + tc.method);
    // Set as "X-Reply" and read as "x-reply": header lookup ignores case.
    EXPECT_EQ(res->headers.get("x-reply"), "yes");
    auto r = seen.last();
    EXPECT_EQ(r.method, tc.method);
    EXPECT_EQ(r.path, "/api/thing");
    EXPECT_EQ(r.query, "x=1&y=two");
    EXPECT_EQ(r.headers.get("authorization"), "Bearer abc");
    EXPECT_EQ(r.body, tc.body.value_or(""));
    // No content type is invented for the caller, and no user agent is sent.
    EXPECT_FALSE(r.headers.has("Content-Type")) << tc.method;
    EXPECT_FALSE(r.headers.has("User-Agent"));
    EXPECT_FALSE(r.headers.has("Expect"));
  }
}

TEST(HTTPClient, BodyCapAcceptsExactlyTheLimitAndRefusesOneMore) {
  const std::size_t limit = 200000;
  auto srv = serve([&](const server::Request& r, server::ResponseWriter& w) {
    // The query is the size of the reply in bytes, so "/?200001" asks for 200001 of them. The 404
    // sent with it shows that an error status still counts as an answer and comes with its body.
    std::size_t n = std::stoul(r.query);
    (void)w.writeHeader(404);
    (void)w.write(std::string(n, 'a'));
  });
  Client c;
  // The same with the small receive buffer, which such a body fills many times over.
  for (bool small : {false, true}) {
    Request exact{"GET", srv->url() + "/?" + std::to_string(limit)};
    exact.smallReply = small;
    auto ok = c.send(Context(), exact, limit);
    ASSERT_TRUE(ok.ok()) << ok.error().message();
    EXPECT_EQ(ok->body, std::string(limit, 'a')) << small;
    EXPECT_EQ(ok->status, 404);
    Request over{"GET", srv->url() + "/?" + std::to_string(limit + 1)};
    over.smallReply = small;
    // One byte over the cap, 200001 against 200000, has to end in an error and not in a body cut
    // to the limit.
    auto big = c.send(Context(), over, limit);
    ASSERT_FALSE(big.ok());
    EXPECT_TRUE(is(big.error(), ErrBodyTooLarge)) << small;
  }
}

TEST(HTTPClient, StreamDeliversChunksAsTheyArriveAndCapsLines) {
  // Holds the handler between the first event and the rest until the test has read that event.
  std::atomic<bool> release{false};
  auto srv = serve([&](const server::Request&, server::ResponseWriter& w) {
    w.headers().set("Content-Type", "text/event-stream");
    (void)w.write("data: one\n\n");
    while (!release.load()) std::this_thread::sleep_for(5ms);
    (void)w.write("data: two\n");
    (void)w.write(std::string(100, 'x') + "\n");
    (void)w.write("tail-without-newline");
  });
  Client c;
  // open has to return once the headers are in. If it waited for the whole body it would never
  // come back, because release is still false.
  auto s = c.open(Context(), Request{"GET", srv->url() + "/events"});
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ((*s)->status(), 200);
  EXPECT_EQ((*s)->headers().get("content-type"), "text/event-stream");
  // The first event is readable while the server still holds the rest back.
  EXPECT_EQ(*(*s)->readLine(64), "data: one\n");
  // A blank line is returned with its newline, which keeps it apart from the empty string that
  // marks the end of the body.
  EXPECT_EQ(*(*s)->readLine(64), "\n");
  release = true;
  EXPECT_EQ(*(*s)->readLine(64), "data: two\n");
  // The line is 100 characters and a newline against a cap of 64, so it is refused instead of
  // being handed out in parts.
  auto longLine = (*s)->readLine(64);
  ASSERT_FALSE(longLine.ok());
  EXPECT_TRUE(is(longLine.error(), ErrLineTooLong));
}

TEST(HTTPClient, ReadLineReturnsTheLastPartialLineThenEnd) {
  auto srv = serve([&](const server::Request&, server::ResponseWriter& w) { (void)w.write("a\nb"); });
  Client c;
  auto s = c.open(Context(), Request{"GET", srv->url()});
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(*(*s)->readLine(10), "a\n");
  // The last line has no newline, so it comes back as it is; the call after it returns "" for the
  // end.
  EXPECT_EQ(*(*s)->readLine(10), "b");
  EXPECT_EQ(*(*s)->readLine(10), "");
}

// A body read in pieces of every size, smaller and larger than what arrives
// at once (the transfer holds back what a read has no room for and hands it
// to the next), comes out whole and in order, chunked or with its length.
TEST(HTTPClient, ABodyReadInPiecesOfAnySizeComesOutWholeAndInOrder) {
  std::string body(6u << 20, '\0');
  // i * 13 alone repeats every 256 bytes. Adding i / 65536 moves the pattern on by one in each 64
  // KiB, so byte 0 is 0 but byte 65536 is 1, and blocks swapped over such a distance show up.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 13 + i / 65536);
  auto srv = serve([&](const server::Request& r, server::ResponseWriter& w) {
    if (r.path == "/length") w.headers().set("Content-Length", std::to_string(body.size()));
    // substr shortens the last piece by itself: 6291456 bytes make 20 pieces of 300000 and one of
    // 291456. A write that reports an error ends the handler early.
    for (std::size_t at = 0; at < body.size(); at += 300000) {
      if (w.write(std::string_view(body).substr(at, 300000))) return;
    }
  });
  Client c(ClientOptions{.noProxy = true});
  for (const char* path : {"/chunked", "/length"}) {
    auto s = c.open(Context(), Request{"GET", srv->url() + path});
    ASSERT_TRUE(s.ok()) << s.error().message();
    // The sizes are used in turn, round and round. None may exceed the 1 MiB of buf, which the
    // largest one fills completely.
    const std::size_t sizes[] = {1, 7, 4096, 200000, 1u << 20, 3, 65536, 700000};
    std::vector<char> buf(1u << 20);
    std::string got;
    for (std::size_t i = 0;; ++i) {
      auto n = (*s)->read(buf.data(), sizes[i % std::size(sizes)]);
      ASSERT_TRUE(n.ok()) << path << ": " << n.error().message();
      // Zero bytes means the end of the body. It cannot be mistaken for a short read, as no size
      // asked for is zero.
      if (*n == 0) break;
      got.append(buf.data(), *n);
    }
    EXPECT_EQ(got.size(), body.size()) << path;
    // Compared inside EXPECT_TRUE, so a mismatch does not print two bodies of 6 MiB.
    EXPECT_TRUE(got == body) << path;
  }
}

TEST(HTTPClient, CancellationEndsABlockedReadPromptly) {
  std::atomic<bool> stop{false};
  auto srv = serve([&](const server::Request&, server::ResponseWriter& w) {
    (void)w.write("x");
    while (!stop.load()) std::this_thread::sleep_for(5ms);
  });
  std::stop_source src;
  Client c;
  auto s = c.open(Context().withStop(src.get_token()), Request{"GET", srv->url()});
  ASSERT_TRUE(s.ok());
  char buf[8];
  // Takes the one byte the handler sent, so the next read finds nothing and has to block.
  EXPECT_EQ(*(*s)->read(buf, sizeof buf), 1u);
  // The pause gives the main thread time to enter the blocking read before the stop is requested.
  std::thread canceller([&] {
    std::this_thread::sleep_for(50ms);
    src.request_stop();
  });
  auto t0 = std::chrono::steady_clock::now();
  auto r = (*s)->read(buf, sizeof buf);
  // Joined before the first ASSERT, which may return from the test: destroying a thread that is
  // still joinable ends the process.
  canceller.join();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(is(r.error(), ErrCanceled));
  // Uncancelled, the read would wait as long as the handler (for ever); the
  // margin is for a loaded machine's late wake-ups.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  // Lets the handler leave its loop, so that the server can be shut down at the end of the test.
  stop = true;
}

TEST(HTTPClient, TimeOutCoversTheWholeRequest) {
  std::atomic<bool> stop{false};
  auto srv = serve([&](const server::Request&, server::ResponseWriter& w) {
    (void)w.write("partial");
    while (!stop.load()) std::this_thread::sleep_for(5ms);
  });
  ClientOptions o;
  // The handler sends its first bytes at once and then stalls, so a limit that covered just the
  // connection or the headers would not fire here.
  o.timeout = 150ms;
  Client c(o);
  auto r = c.send(Context(), Request{"GET", srv->url()}, 1024);
  // Set before the assertions, so the handler is released even when one of them leaves the test
  // early.
  stop = true;
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(is(r.error(), ErrTimeout)) << r.error().message();
}

TEST(HTTPClient, ANegativeRequestTimeOutLiftsTheClientsLimit) {
  auto srv = serve([&](const server::Request&, server::ResponseWriter& w) {
    (void)w.write("slow ");
    // Longer than the client's limit of 100 ms, so the reply can be completed only if that limit
    // does not apply.
    std::this_thread::sleep_for(250ms);
    (void)w.write("stream");
  });
  ClientOptions o;
  o.timeout = 100ms;
  Client c(o);
  Request req{"GET", srv->url()};
  // With its own timeout left unset, the request falls under the client's limit and fails. This
  // shows that the limit is in force before the next send lifts it on the same client.
  EXPECT_FALSE(c.send(Context(), req, 100).ok());
  req.timeout = std::chrono::milliseconds(-1);
  auto r = c.send(Context(), req, 100);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->body, "slow stream");
}

TEST(HTTPClient, UnknownHostIsReportedAsHostNotFoundButRefusedConnectionIsNot) {
  Client c;
  // The top-level domain "invalid" is reserved and never resolves, so the lookup fails on any
  // network.
  auto r = c.send(Context(), Request{"GET", "http://no-such-host.invalid/x"}, 10);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(is(r.error(), ErrHostNotFound)) << r.error().message();
  EXPECT_NE(r.error().message().find("no-such-host.invalid"), std::string::npos);

  // A port nobody listens on: bind a server, note its port, stop it.
  std::uint16_t port;
  {
    auto srv = serve([](const server::Request&, server::ResponseWriter&) {});
    port = srv->port();
  }
  // A literal address needs no lookup. The connection itself fails, and that has to be told apart
  // from an unknown host.
  auto refused = c.send(Context(), Request{"GET", "http://127.0.0.1:" + std::to_string(port) + "/"}, 10);
  ASSERT_FALSE(refused.ok());
  EXPECT_FALSE(is(refused.error(), ErrHostNotFound));
}

TEST(HTTPClient, ConnectToMapsAHostNameOntoALocalServerKeepingTheHostHeader) {
  Seen seen;
  auto srv = serve([&](const server::Request& r, server::ResponseWriter& w) { seen.add(r); });
  ClientOptions o;
  // The form is host:port:address:port. Port 80 is the one an http URL without a port stands for,
  // so the entry matches the request below and leads it to the local server.
  o.connectTo = {"api.example.test:80:127.0.0.1:" + std::to_string(srv->port())};
  o.noProxy = true;  // the mapping must not be bypassed by a proxy from the environment
  Client c(o);
  auto r = c.send(Context(), Request{"GET", "http://api.example.test/v1/models"}, 10);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // The header comes from the URL and not from the mapped address, and the default port is not
  // added to it.
  EXPECT_EQ(seen.last().headers.get("Host"), "api.example.test");
}

TEST(HTTPClient, ConnectionsAreReusedAcrossRequests) {
  // Echoes the client's address and port as the server sees them, which identifies the connection.
  auto srv = serve([&](const server::Request& r, server::ResponseWriter& w) { (void)w.write(r.remoteAddr); });
  Client c;
  auto a = c.send(Context(), Request{"GET", srv->url() + "/a"}, 100);
  auto b = c.send(Context(), Request{"GET", srv->url() + "/b"}, 100);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->body, b->body);  // same client port: one connection
}

TEST(HTTPClient, RequestsThatMayNotBeReplayedAreNeverSentTwice) {
  // The server reads each POST and drops the connection without a reply.
  std::atomic<int> posts{0};
  auto srv = serve([&](const server::Request& r, server::ResponseWriter& w) {
    if (r.method == "POST") {
      ++posts;
      // Takes the connection away from the server and closes it, so the client sees it end without
      // a status line.
      w.hijack().close();
      return;
    }
    (void)w.write("ok");
  });
  Client c;
  ASSERT_TRUE(c.send(Context(), Request{"GET", srv->url() + "/warm"}, 100).ok());  // leaves an idle connection
  // A connection that dies when reused looks like one the server had closed while idle, a case
  // HTTP clients often answer with a retry. A POST may already have taken effect, so it must fail
  // instead.
  auto r = c.send(Context(), Request("POST", srv->url() + "/pay", "{}"), 100);
  EXPECT_FALSE(r.ok());
  // Zero would mean that the request never reached the handler, and two that it was replayed.
  EXPECT_EQ(posts.load(), 1);
}

TEST(HTTPClient, RequestsWithABodyReuseIdleConnections) {
  auto srv = serve([&](const server::Request& r, server::ResponseWriter& w) { (void)w.write(r.remoteAddr + r.body); });
  Client c;
  auto first = c.send(Context(), Request("POST", srv->url() + "/a", "{\"n\":1}"), 100);
  auto second = c.send(Context(), Request("PUT", srv->url() + "/b", "{\"n\":2}"), 100);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_TRUE(first->body.ends_with("{\"n\":1}")) << first->body;
  EXPECT_TRUE(second->body.ends_with("{\"n\":2}")) << second->body;
  // Each JSON body is 7 bytes long. Cutting them off leaves the client addresses, which are equal
  // only if both requests used one connection.
  EXPECT_EQ(first->body.substr(0, first->body.size() - 7), second->body.substr(0, second->body.size() - 7))
      << "the second request opened a new connection";
}

TEST(HTTPClient, ARedirectAfterAnAnswerResendsTheWholeBody) {
  Seen seen;
  // Status 307 requires the same method and body for the next request. The first leg has already
  // used up the body, so the client has to start it again from the beginning for "/new".
  auto srv = serve([&](const server::Request& r, server::ResponseWriter& w) {
    seen.add(r);
    if (r.path == "/old") {
      w.headers().set("Location", "/new");
      (void)w.writeHeader(307);
      return;
    }
    (void)w.write(r.body);
  });
  Client c;
  auto r = c.send(Context(), Request("POST", srv->url() + "/old", "payload"), 100);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->body, "payload");
  // One request for "/old" and one for "/new".
  EXPECT_EQ(seen.size(), 2u);
}

TEST(HTTPClient, OneClientServesConcurrentRequestsFromManyThreads) {
  std::atomic<int> served{0};
  auto srv = serve([&](const server::Request& r, server::ResponseWriter& w) {
    ++served;
    (void)w.write(r.query);
  });
  Client c;
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it while the threads run; the rest is shared
    // by reference.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        // Each query is different, such as "3-7", and the server echoes it. A reply handed to the
        // wrong request would therefore not match.
        std::string q = std::to_string(t) + "-" + std::to_string(i);
        auto r = c.send(Context(), Request{"GET", srv->url() + "/?" + q}, 100);
        if (r.ok() && r->body == q) ++good;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(good.load(), 80);
  // 8 threads with 10 requests each make 80. An equal count at the server shows that none was sent
  // twice.
  EXPECT_EQ(served.load(), 80);
}

TEST(HTTPClient, CookieJarOnlyWhenAsked) {
  Seen seen;
  auto srv = serve([&](const server::Request& r, server::ResponseWriter& w) {
    seen.add(r);
    if (r.path == "/set") w.headers().set("Set-Cookie", "session=s1; Path=/");
  });
  for (bool jar : {false, true}) {
    ClientOptions o;
    o.cookieJar = jar;
    // A new client for each pass, so no cookie can carry over from one to the other; the server
    // itself keeps no session.
    Client c(o);
    ASSERT_TRUE(c.send(Context(), Request{"GET", srv->url() + "/set"}, 10).ok());
    ASSERT_TRUE(c.send(Context(), Request{"GET", srv->url() + "/next"}, 10).ok());
    // Without a jar the header is absent and get returns "". With one, the name and value go back
    // without the Path attribute.
    EXPECT_EQ(seen.last().headers.get("Cookie"), jar ? "session=s1" : "") << jar;
  }
}

TEST(HTTPClient, FollowsRedirectsWithinHTTP) {
  auto srv = serve([&](const server::Request& r, server::ResponseWriter& w) {
    if (r.path == "/old") {
      w.headers().set("Location", "/new");
      (void)w.writeHeader(302);
      return;
    }
    (void)w.write("at " + r.path);
  });
  Client c;
  auto r = c.send(Context(), Request{"GET", srv->url() + "/old"}, 100);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "at /new");
  // The result carries the URL that finally answered, with the relative Location resolved against
  // the server's address.
  EXPECT_EQ(r->url, srv->url() + "/new");
}

// A redirect to another origin (here the same address on another port) gets
// none of the caller's credential headers, nor does any later leg, even one
// that comes back; a redirect within the origin keeps them. Other headers
// always go along.
TEST(HTTPClient, CredentialHeadersStayWithTheFirstOrigin) {
  Seen atA, atB;
  // Declared ahead of b because b's handler refers to it. It is assigned further down, before the
  // first request is sent, so it is set by the time that handler runs.
  std::unique_ptr<Server> a;
  auto b = serve([&](const server::Request& r, server::ResponseWriter& w) {
    atB.add(r);
    // "/hop" redirects within B, while "/back" returns to A. Both make B a middle leg.
    if (r.path == "/hop" || r.path == "/back") {
      w.headers().set("Location", r.path == "/hop" ? "/landing" : a->url() + "/landing");
      (void)w.writeHeader(302);
      return;
    }
    (void)w.write("b " + r.method + " " + r.body);
  });
  a = serve([&](const server::Request& r, server::ResponseWriter& w) {
    atA.add(r);
    // The query picks the status of the redirect: "/away?303" sends 303, and no query sends 307. A
    // 307 keeps method and body, while a 303 turns the POST into a GET without one, hence the
    // answer "b GET ".
    const std::map<std::string, std::string> moves = {{"/same", "/landing"},
                                                      {"/away", b->url() + "/landing"},
                                                      {"/away-twice", b->url() + "/hop"},
                                                      {"/there-and-back", b->url() + "/back"}};
    if (auto it = moves.find(r.path); it != moves.end()) {
      w.headers().set("Location", it->second);
      (void)w.writeHeader(r.query.empty() ? 307 : std::stoi(r.query));
      return;
    }
    (void)w.write("a " + r.method + " " + r.body);
  });
  const char* credentials[] = {"Authorization", "Proxy-Authorization", "Cookie",
                               "x-api-key",     "X-Goog-Api-Key",      "api-key"};
  struct Case {
    std::string method, path;
    std::optional<std::string> body;
    std::string answer;  // the last leg's
    bool keepsCredentials;
  } cases[] = {
      {"GET", "/same", {}, "a GET ", true},
      {"POST", "/same", "payload", "a POST payload", true},
      {"GET", "/away", {}, "b GET ", false},
      {"POST", "/away", "payload", "b POST payload", false},
      {"POST", "/away?303", "payload", "b GET ", false},
      {"GET", "/away-twice", {}, "b GET ", false},
      {"GET", "/there-and-back", {}, "a GET ", false},
  };
  Client c;
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.method + " " + tc.path);
    Request req(tc.method, a->url() + tc.path, tc.body);
    for (const char* name : credentials) req.headers.set(name, std::string("secret-") + name);
    req.headers.set("X-Trace", "t1");
    // B's count before this case, so that the loop at the end looks at the requests of this case
    // alone, middle legs included.
    const std::size_t seenAtB = atB.size();
    auto r = c.send(Context(), req, 100);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, tc.answer);
    // The answer starts with the letter of the server that wrote it, which tells whose record
    // holds the last leg.
    const server::Request last = tc.answer[0] == 'a' ? atA.last() : atB.last();
    EXPECT_EQ(last.headers.get("X-Trace"), "t1");
    for (const char* name : credentials) {
      EXPECT_EQ(last.headers.has(name), tc.keepsCredentials) << name;
    }
    // Taken directly because the loop reads the vector in place. Calling atB.size() under this
    // lock would lock the same mutex twice, which std::mutex does not allow.
    std::lock_guard l(atB.mu);
    for (std::size_t i = seenAtB; i < atB.requests.size(); ++i) {
      // Every case starts at A, so B is never the first origin and none of its requests may carry
      // a credential, even where the last leg is back at A.
      for (const char* name : credentials) EXPECT_FALSE(atB.requests[i].headers.has(name)) << name;
    }
  }
}

// The redirect policy sees each target, resolved, with the URLs requested so
// far; its error ends the request before the target is asked.
TEST(HTTPClient, RedirectPolicyDecidesEachHop) {
  std::atomic<int> asked{0};
  auto srv = serve([&](const server::Request& r, server::ResponseWriter& w) {
    ++asked;
    // The query counts the hops: "/loop" leads to "/loop?1" and so on, until "/loop?3" answers
    // 200.
    const int n = r.query.empty() ? 0 : std::stoi(r.query);
    if (n == 3) {
      (void)w.writeHeader(200);
      return;
    }
    w.headers().set("Location", "/loop?" + std::to_string(n + 1));
    (void)w.writeHeader(302);
  });
  std::vector<std::pair<std::string, std::vector<std::string>>> seen;
  ClientOptions o;
  o.redirectPolicy = [&](const std::string& next, const std::vector<std::string>& requested) -> Error {
    seen.emplace_back(next, requested);
    // An empty Error lets the redirect go on.
    return {};
  };
  ASSERT_TRUE(Client(o).send(Context(), Request{"GET", srv->url() + "/loop"}, 100).ok());
  // One call for each of the three redirects. The target under decision is not yet in the list, so
  // the third call sees three URLs and not "/loop?3".
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].first, srv->url() + "/loop?1");
  EXPECT_EQ(seen[0].second, std::vector<std::string>{srv->url() + "/loop"});
  EXPECT_EQ(seen[2].second,
            (std::vector<std::string>{srv->url() + "/loop", srv->url() + "/loop?1", srv->url() + "/loop?2"}));

  // The first half left the counter at 4, so it starts again from zero.
  asked = 0;
  o.redirectPolicy = [](const std::string&, const std::vector<std::string>& requested) -> Error {
    // The first redirect is decided with one URL requested and passes; the second, with two, is
    // refused. "/loop" and "/loop?1" are asked, "/loop?2" is not.
    return requested.size() >= 2 ? Error::New("redirect refused") : Error();
  };
  auto refused = Client(o).send(Context(), Request{"GET", srv->url() + "/loop"}, 100);
  ASSERT_FALSE(refused.ok());
  // The policy's text arrives as it is, without the method and URL that the redirect limit's
  // message puts in front.
  EXPECT_EQ(refused.error().message(), "redirect refused");
  EXPECT_EQ(asked.load(), 2);
}

TEST(HTTPClient, StopsAfterTheRedirectLimit) {
  auto srv = serve([&](const server::Request& r, server::ResponseWriter& w) {
    const int n = r.query.empty() ? 0 : std::stoi(r.query);
    w.headers().set("Location", "/loop?" + std::to_string(n + 1));
    (void)w.writeHeader(302);
  });
  ClientOptions o;
  o.maxRedirects = 3;
  Client c(o);
  auto r = c.send(Context(), Request{"GET", srv->url() + "/loop"}, 100);
  ASSERT_FALSE(r.ok());
  // Three redirects lead as far as "/loop?3". The message names "/loop?4", the target that was not
  // followed.
  EXPECT_EQ(r.error().message(), "Get \"" + srv->url() + "/loop?4\": stopped after 3 redirects");
  // With following turned off, the 302 is an ordinary reply and its Location stays as the server
  // wrote it, unresolved.
  o.followRedirects = false;
  auto kept = Client(o).send(Context(), Request{"GET", srv->url() + "/loop"}, 100);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept->status, 302);
  EXPECT_EQ(kept->headers.get("Location"), "/loop?1");
}

TEST(HTTPClient, RefusesOtherSchemesAndUnusableURLs) {
  Client c;
  // Each URL is paired with the whole expected message. No server is started, as the URL alone is
  // enough for the refusal. A URL that cannot be parsed is reported with "parse" in place of the
  // method.
  const std::pair<std::string, std::string> cases[] = {
      {"file:///etc/passwd", R"(Get "file:///etc/passwd": unsupported protocol scheme "file")"},
      {"ftp://example.test/x", R"(Get "ftp://example.test/x": unsupported protocol scheme "ftp")"},
      {"no-scheme", R"(Get "no-scheme": unsupported protocol scheme "")"},
      {"http://", R"(Get "http://": http: no Host in request URL)"},
      {"http://h:x/", R"(parse "http://h:x/": invalid port ":x" after host)"},
      {"http://[::1/", R"(parse "http://[::1/": missing ']' in host)"},
  };
  for (const auto& [url, want] : cases) {
    auto r = c.send(Context(), Request{"GET", url}, 10);
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_EQ(r.error().message(), want) << url;
  }
}

TEST(HTTPClient, RefusesHeadersThatWouldBreakTheRequest) {
  Client c;
  // A line break in a value would end the header and begin another one. The message names the
  // header but leaves out its value, which keeps a token out of logs. The value with a NUL byte is
  // given its length, because the literal would otherwise end at that byte.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"Authorization", "Bearer sk-1\r\nX-Injected: 1",
       R"(Get "http://127.0.0.1:1/": net/http: invalid header field value for "Authorization")"},
      {"X-Key", std::string("a\0b", 3),
       R"(Get "http://127.0.0.1:1/": net/http: invalid header field value for "X-Key")"},
      {"Bad Name", "v", R"(Get "http://127.0.0.1:1/": net/http: invalid header field name "Bad Name")"},
      {"X-Line\n", "v", R"(Get "http://127.0.0.1:1/": net/http: invalid header field name "X-Line\n")"},
  };
  for (const auto& [name, value, want] : cases) {
    Request req{"GET", "http://127.0.0.1:1/"};
    // set stores the header unchecked; the refusal comes from send. The expected text proves that
    // the header was the reason and not a failed connection to this port.
    req.headers.set(name, value);
    auto r = c.send(Context(), req, 10);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error().message(), want) << name;
  }
}

// Gives each test its own TLS server on a local port, with certificates shared by the suite. The
// tests reach it by name through mapTo and trust it by passing the test root as caFile.
class HTTPSClient : public ::testing::Test {
 protected:
  // One set of certificates for the whole suite: openssl is slow to start.
  static void SetUpTestSuite() {
    // The certificate files are written into this directory, so it has to exist until the last
    // test of the suite is done.
    tmp_ = new testsupport::TempDir();
    pki_ = testsupport::makeTestPKI(tmp_->path(), {"api.example.test"});
  }
  static void TearDownTestSuite() {
    delete tmp_;
    tmp_ = nullptr;
  }
  void SetUp() override {
    // An empty path means that no certificates were made. A fatal failure here makes googletest
    // skip the test body.
    ASSERT_FALSE(pki_.rootCert.empty());
    server::Options o;
    // The server presents a chain, since the client is given just the root and needs the
    // intermediate to link the leaf to it.
    o.tls = server::TLSConfig{pki_.chainCert, pki_.leafKey};
    srv_ = serve([](const server::Request&, server::ResponseWriter& w) { (void)w.write("secure"); }, o);
  }
  // Sends connections for the host's port 443 to this server, so URLs can use the name that the
  // certificate was issued for.
  std::string mapTo(const std::string& host) { return host + ":443:127.0.0.1:" + std::to_string(srv_->port()); }

  static inline testsupport::TempDir* tmp_ = nullptr;
  static inline testsupport::TestPKI pki_;
  std::unique_ptr<Server> srv_;
};

TEST_F(HTTPSClient, VerifyHookSeesTheVerifiedChainAndServerName) {
  std::mutex mu;
  std::vector<VerifiedConnection> seen;
  ClientOptions o;
  o.caFile = pki_.rootCert;
  o.connectTo = {mapTo("api.example.test")};
  o.noProxy = true;  // the mapping must not be bypassed by a proxy from the environment
  o.verify = [&](const VerifiedConnection& vc) {
    std::lock_guard l(mu);
    seen.push_back(vc);
    return Error();
  };
  Client c(o);
  auto r = c.send(Context(), Request{"GET", "https://api.example.test/x"}, 100);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->body, "secure");
  // One request opens one connection, and the hook runs once for it.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].serverName, "api.example.test");
  EXPECT_EQ(seen[0].chainDER.size(), 3u);  // leaf, intermediate, root
}

TEST_F(HTTPSClient, HookErrorFailsTheHandshake) {
  ClientOptions o;
  o.caFile = pki_.rootCert;
  o.connectTo = {mapTo("api.example.test")};
  o.noProxy = true;  // the mapping must not be bypassed by a proxy from the environment
  // Root and name are both right here, so the failure can come from nothing but the hook.
  o.verify = [](const VerifiedConnection&) { return Error::New("no"); };
  Client c(o);
  EXPECT_FALSE(c.send(Context(), Request{"GET", "https://api.example.test/x"}, 100).ok());
}

TEST_F(HTTPSClient, NormalVerificationRunsFirstAndTheHookNeverSeesBadChains) {
  int calls = 0;
  ClientOptions trustNothing;  // the system store does not know the test root
  // The second name is for the copy of these options made below.
  trustNothing.connectTo = {mapTo("api.example.test"), mapTo("other.example.test")};
  trustNothing.noProxy = true;  // the mapping must not be bypassed by a proxy from the environment
  trustNothing.verify = [&](const VerifiedConnection&) {
    ++calls;
    return Error();
  };
  Client untrusted(trustNothing);
  EXPECT_FALSE(untrusted.send(Context(), Request{"GET", "https://api.example.test/x"}, 100).ok());

  // The copy keeps the mappings and the counting hook, so calls covers both clients.
  ClientOptions wrongName = trustNothing;
  wrongName.caFile = pki_.rootCert;
  Client c(wrongName);
  // The root is trusted now, but the certificate was issued for api.example.test alone, so the
  // check of the name has to fail.
  auto r = c.send(Context(), Request{"GET", "https://other.example.test/x"}, 100);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace tollvane::base::http
