// The one-shot hand-off server at the byte level: raw requests over plain
// sockets, each answered with its exact status, one delivery, the
// acknowledgement that ends it, and the limits on slow clients and on its
// lifetime.
#include "desktop/src/handoff/handoff_server.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

#include "base/tcp.h"
#include "tests/desktop/sidecar_fakes.h"
#include "tests/support/foreign_user.h"
#include "tests/support/raw_conn.h"

namespace tollvane::desktop::handoff {
namespace {

using namespace std::chrono_literals;
using testsupport::RawConn;

const std::string kNonce = std::string(32, 'a') + std::string(32, '7');

HandoffCredentialSource relayCredential() {
  auto c = check_handoff_credential("http://127.0.0.1:9/v1", "sk-relay-\"q\"");
  EXPECT_TRUE(c);
  return std::move(*c);
}

struct RunningServer {
  testing::ThreadRuntime runtime;
  std::uint16_t port = 0;
  std::optional<HandoffServer> server;

  explicit RunningServer(HandoffLimits limits = {}, PeerOwnerCheck owner = system_peer_owner_check()) {
    auto started = start_handoff_server(runtime, kNonce, relayCredential(), limits, std::move(owner));
    EXPECT_TRUE(started);
    if (!started) return;
    server = *started;
    port = server->port();
  }
  ~RunningServer() {
    if (server) server->cancel();
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(port); }
  // The whole reply to one raw request.
  std::string ask(const std::string& raw) const {
    RawConn c(port, 5s);
    EXPECT_TRUE(c.connected());
    c.send(raw);
    return c.readToEnd();
  }
  std::string get(const std::string& target, const std::string& extra = "") const {
    return ask("GET " + target + " HTTP/1.1\r\nHost: " + host() + "\r\n" + extra + "\r\n");
  }
};

std::string statusLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

std::string statusReply(const std::string& status) {
  return "HTTP/1.1 " + status +
         "\r\nContent-Length: 0\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: "
         "close\r\n\r\n";
}

TEST(HandoffServer, RefusesEveryMalformedOrUnauthorisedRequestWithItsStatus) {
  RunningServer s;
  const std::string h = "Host: " + s.host() + "\r\n";
  const std::string cred = "/credential?nonce=" + kNonce;
  struct Case {
    const char* name;
    std::string raw;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"wrong nonce", "GET /credential?nonce=" + std::string(64, 'b') + " HTTP/1.1\r\n" + h + "\r\n", "403 Forbidden"},
      {"localhost host", "GET " + cred + " HTTP/1.1\r\nHost: localhost:" + std::to_string(s.port) + "\r\n\r\n",
       "403 Forbidden"},
      {"host without port", "GET " + cred + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "403 Forbidden"},
      {"no host", "GET " + cred + " HTTP/1.1\r\n\r\n", "400 Bad Request"},
      {"space before the colon hides the host", "GET " + cred + " HTTP/1.1\r\nHost : " + s.host() + "\r\n\r\n",
       "400 Bad Request"},
      {"two hosts", "GET " + cred + " HTTP/1.1\r\n" + h + h + "\r\n", "400 Bad Request"},
      {"second query pair", "GET " + cred + "&x=1 HTTP/1.1\r\n" + h + "\r\n", "400 Bad Request"},
      {"no query", "GET /credential HTTP/1.1\r\n" + h + "\r\n", "400 Bad Request"},
      {"nonce under another name", "GET /credential?token=" + kNonce + " HTTP/1.1\r\n" + h + "\r\n", "400 Bad Request"},
      {"HTTP/1.0", "GET " + cred + " HTTP/1.0\r\n" + h + "\r\n", "400 Bad Request"},
      {"HEAD", "HEAD " + cred + " HTTP/1.1\r\n" + h + "\r\n", "400 Bad Request"},
      {"double space", "GET  " + cred + " HTTP/1.1\r\n" + h + "\r\n", "400 Bad Request"},
      {"lower-case method", "get " + cred + " HTTP/1.1\r\n" + h + "\r\n", "400 Bad Request"},
      {"header without colon", "GET " + cred + " HTTP/1.1\r\n" + h + "Broken\r\n\r\n", "400 Bad Request"},
      {"a body", "GET " + cred + " HTTP/1.1\r\n" + h + "Content-Length: 5\r\n\r\nhello", "400 Bad Request"},
      {"bad length", "GET " + cred + " HTTP/1.1\r\n" + h + "Content-Length: -0\r\n\r\n", "400 Bad Request"},
      {"not UTF-8", "GET " + cred + " HTTP/1.1\r\n" + h + "X: \xff\r\n\r\n", "400 Bad Request"},
      {"POST /credential", "POST " + cred + " HTTP/1.1\r\n" + h + "\r\n", "404 Not Found"},
      {"GET /ack", "GET /ack?nonce=" + kNonce + " HTTP/1.1\r\n" + h + "\r\n", "404 Not Found"},
      {"ack before delivery", "POST /ack?nonce=" + kNonce + " HTTP/1.1\r\n" + h + "\r\n", "409 Conflict"},
  };
  for (const auto& c : cases) {
    RawConn conn(s.port, 5s);
    ASSERT_TRUE(conn.connected()) << c.name;
    conn.send(c.raw);
    bool ended = false;
    const std::string reply = conn.readToEnd(&ended);
    EXPECT_EQ(reply, statusReply(c.status)) << c.name;
    EXPECT_TRUE(ended) << c.name;
  }
  // None of these delivered: the credential is still there.
  EXPECT_EQ(statusLine(s.get(cred)), "HTTP/1.1 200 OK");
}

TEST(HandoffServer, AStreamThatEndsBeforeTheBlankLineGets400) {
  RunningServer s;
  auto conn = base::tcp::connect("127.0.0.1", s.port, 1s);
  ASSERT_TRUE(conn);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  ASSERT_FALSE(
      (*conn)->writeAll("GET /credential?nonce=" + kNonce + " HTTP/1.1\r\nHost: " + s.host() + "\r\n", deadline));
  ASSERT_FALSE((*conn)->shutdownWrite());
  std::string reply;
  char buf[512];
  for (;;) {
    auto n = (*conn)->read(buf, sizeof buf, deadline);
    ASSERT_TRUE(n);
    if (*n == 0) break;
    reply.append(buf, *n);
  }
  EXPECT_EQ(reply, statusReply("400 Bad Request"));
}

TEST(HandoffServer, HeadOfExactly8192BytesIsParsedAndOneMoreByteIs431) {
  RunningServer s;
  const std::string start =
      "GET /credential?nonce=" + std::string(64, 'b') + " HTTP/1.1\r\nHost: " + s.host() + "\r\nX-Pad: ";
  const std::size_t pad = kHandoffHeadLimit - start.size() - 4;
  const std::string exact = start + std::string(pad, 'p') + "\r\n\r\n";
  ASSERT_EQ(exact.size(), 8192u);
  EXPECT_EQ(statusLine(s.ask(exact)), "HTTP/1.1 403 Forbidden");  // read whole, then judged
  const std::string over = start + std::string(pad + 1, 'p') + "\r\n\r\n";
  EXPECT_EQ(s.ask(over), statusReply("431 Request Header Fields Too Large"));
}

TEST(HandoffServer, DeliversOnceThenAcknowledgesAndCloses) {
  RunningServer s;
  // Header names in any case, a zero length, and a nonce partly in percent
  // escapes (the value is compared decoded).
  std::string escaped = "%61%61" + kNonce.substr(2);
  const std::string reply =
      s.ask("GET /credential?nonce=" + escaped + " HTTP/1.1\r\nHOST: " + s.host() + "\r\nContent-LENGTH: 0\r\n\r\n");
  const std::string body = R"({"version":1,"base_url":"http://127.0.0.1:9/v1","api_key":"sk-relay-\"q\""})";
  EXPECT_EQ(reply, "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                       std::to_string(body.size()) +
                       "\r\nCache-Control: no-store\r\nPragma: no-cache\r\nX-Content-Type-Options: nosniff\r\n"
                       "Content-Security-Policy: default-src 'none'\r\nConnection: close\r\n\r\n" +
                       body);
  EXPECT_EQ(s.get("/credential?nonce=" + kNonce), statusReply("409 Conflict"));
  EXPECT_EQ(s.ask("POST /ack?nonce=" + kNonce + " HTTP/1.1\r\nHost: " + s.host() + "\r\n\r\n"),
            statusReply("204 No Content"));
  ASSERT_TRUE(s.server->wait(5s));
  RawConn after(s.port, 1s);
  EXPECT_FALSE(after.connected());
}

TEST(HandoffServer, ASlowClientIsDroppedWithoutReplyAndTheNextIsServed) {
  // The head limit also bounds the second connection, which sends its head
  // at once: it is far above what a loaded machine can delay that by.
  RunningServer s(HandoffLimits{10s, 2s});
  // Timed from before the connection, which the limit cannot precede.
  const auto started = std::chrono::steady_clock::now();
  RawConn slow(s.port, 5s);
  ASSERT_TRUE(slow.connected());
  slow.send("GET /credential?nonce=");  // and nothing more
  // A second connection is answered all the same.
  std::string second;
  std::thread t([&] { second = s.get("/credential?nonce=" + kNonce); });
  bool ended = false;
  EXPECT_EQ(slow.readToEnd(&ended), "");
  EXPECT_TRUE(ended);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1900ms);
  t.join();
  EXPECT_EQ(statusLine(second), "HTTP/1.1 200 OK");
}

TEST(HandoffServer, AnotherUsersConnectionIsClosedUnansweredAndAPagesRequestIsRefused) {
  // The owner lookup is the system's but for the first connection, which the
  // test marks as another user's.
  std::mutex m;
  std::vector<std::uint16_t> seen;
  auto owner = [&](const std::vector<platform::TcpConnection>& connections) {
    auto own = system_peer_owner_check()(connections);
    std::lock_guard l(m);
    for (std::size_t i = 0; i < connections.size(); ++i) {
      seen.push_back(connections[i].self.port);
      if (seen.size() == 1) own[i] = false;
    }
    return own;
  };
  RunningServer s(HandoffLimits{}, owner);
  const std::string cred = "/credential?nonce=" + kNonce;

  // Another user's connection, with the right nonce and Host: closed at once,
  // without a byte of answer.
  {
    RawConn other(s.port, 5s);
    ASSERT_TRUE(other.connected());
    other.send("GET " + cred + " HTTP/1.1\r\nHost: " + s.host() + "\r\n\r\n");
    bool ended = false;
    EXPECT_EQ(other.readToEnd(&ended), "");
    EXPECT_TRUE(ended);
  }
  // A browser page's request names its origin or what it is fetched for,
  // even one whose answer the page could not read; refused, and the
  // credential stays unfetched.
  for (const std::string header :
       {"Origin: https://evil.example", "Origin: null", "Referer: https://evil.example/page",
        "Sec-Fetch-Site: cross-site", "sec-fetch-mode: no-cors", "Sec-Fetch-Dest: empty", "SEC-FETCH-USER: ?1"})
    EXPECT_EQ(s.get(cred, header + "\r\n"), statusReply("403 Forbidden")) << header;
  // The editor: the key, once.
  EXPECT_EQ(statusLine(s.get(cred)), "HTTP/1.1 200 OK");
  EXPECT_EQ(s.get(cred), statusReply("409 Conflict"));
  std::lock_guard l(m);
  EXPECT_EQ(seen.size(), 10u);
  for (auto p : seen) EXPECT_EQ(p, s.port);
}

TEST(HandoffServer, AnotherUsersIdleConnectionsCannotHoldUpTheEditorsFirstTry) {
  // Another user opens 2,000 connections ahead of the editor and keeps them
  // open without a byte: each is closed as it is accepted, so the editor's
  // one connection is answered at once, not after the places held for their
  // two seconds each have come round to it. So too where the system refuses
  // its socket diagnostics and the owners are read from its socket tables,
  // whose every read grows with the connections held open.
  if (!testsupport::canActAsAnotherUser()) GTEST_SKIP() << "this process cannot act as another user (not root)";
  const struct {
    const char* name;
    platform::SocketOwnerSources sources;
  } cases[] = {
      {"socket diagnostics", {}},
      {"socket tables alone", {.diagnostics = false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunningServer s(HandoffLimits{60s, 2s}, system_peer_owner_check(c.sources));
    testsupport::ForeignConnections idle(s.port, 2000);
    ASSERT_TRUE(idle.opened());
    const auto started = std::chrono::steady_clock::now();
    RawConn editor(s.port, 2s);
    ASSERT_TRUE(editor.connected());
    editor.send("GET /credential?nonce=" + kNonce + " HTTP/1.1\r\nHost: " + s.host() + "\r\n\r\n");
    const std::string reply = editor.readToEnd();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(statusLine(reply), "HTTP/1.1 200 OK")
        << "after " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_LT(took, 2s);
    EXPECT_EQ(idle.closedByServer(), 2000);
  }
}

TEST(HandoffServer, IdleConnectionsCannotStarveTheEditorsFetch) {
  // The hand-off's own times (2 s a connection, 60 s in all): 2,000
  // connections that never send a byte are opened first, and the editor's
  // fetch that comes after them is still served within the lifetime. A
  // server that took connections one at a time would need over an hour.
  RunningServer s(HandoffLimits{60s, 2s});
  std::vector<std::unique_ptr<base::tcp::Stream>> idle;
  for (int i = 0; i < 2000; ++i) {
    auto c = base::tcp::connect("127.0.0.1", s.port, 2s);
    ASSERT_TRUE(c) << "connection " << i;
    idle.push_back(std::move(*c));
  }
  const auto started = std::chrono::steady_clock::now();
  RawConn editor(s.port, 60s);
  ASSERT_TRUE(editor.connected());
  editor.send("GET /credential?nonce=" + kNonce + " HTTP/1.1\r\nHost: " + s.host() + "\r\n\r\n");
  const std::string reply = editor.readToEnd();
  EXPECT_EQ(statusLine(reply), "HTTP/1.1 200 OK")
      << "after "
      << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()
      << " ms";
}

TEST(HandoffServer, EndsAtItsLifetimeWithNothingFetched) {
  RunningServer s(HandoffLimits{300ms, 2s});
  ASSERT_TRUE(s.server->wait(5s));
  RawConn late(s.port, 1s);
  EXPECT_FALSE(late.connected());
}

TEST(HandoffServer, CancelClosesTheListenerAtOnce) {
  RunningServer s;
  s.server->cancel();
  RawConn late(s.port, 1s);
  EXPECT_FALSE(late.connected());
}

TEST(HandoffServer, RequestUrlIsTheTargetOnTheLoopbackHost) {
  EXPECT_EQ(handoff_request_url("/credential?nonce=x"), "http://127.0.0.1/credential?nonce=x");
}

}  // namespace
}  // namespace tollvane::desktop::handoff
