// The intercepting connector in-process: the libcurl client of base/http is
// the tool (it speaks CONNECT with the launch's proxy credential and trusts
// the connector's authority), a loopback server is the relay, and a TLS
// server with a test certificate stands in for a vendor origin.
#include "sdk/connector/connector.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>

#include "base/fs.h"
#include "tests/support/raw_conn.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_certs.h"

namespace tollvane::connector {
namespace {

namespace http = base::http;
namespace server = base::server;

constexpr const char* kRelayKey = "relay-key-123";
constexpr const char* kCredential = "tollvane:launch-secret";

struct Seen {
  std::string method, target, host;
  http::Headers headers;
  std::string body;
};

// A loopback server that records what reaches it and answers with a script.
class Recorder {
 public:
  using Reply = std::function<void(const server::Request&, server::ResponseWriter&)>;
  explicit Recorder(Reply reply, std::optional<server::TLSConfig> tls = std::nullopt) : reply_(std::move(reply)) {
    server::Options o;
    o.tls = std::move(tls);
    auto s = server::Server::listen(o, [this](server::Request& req, server::ResponseWriter& w) {
      {
        std::lock_guard lock(mu_);
        seen_.push_back({req.method, req.target, req.headers.get("Host"), req.headers, req.body});
      }
      reply_(req, w);
    });
    EXPECT_TRUE(s.ok());
    srv_ = std::move(*s);
  }
  std::string url() const { return srv_->url(); }
  std::uint16_t port() const { return srv_->port(); }
  std::vector<Seen> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  Reply reply_;
  std::mutex mu_;
  std::vector<Seen> seen_;
  std::unique_ptr<server::Server> srv_;
};

void replyJSON(const server::Request&, server::ResponseWriter& w) {
  w.headers().set("Content-Type", "application/json");
  w.headers().set("Server", "litellm");
  w.headers().set("Via", "1.1 gateway");
  w.headers().set("Alt-Svc", "h3=\":443\"");
  w.headers().set("X-Litellm-Model-Id", "m-1");
  w.headers().set("x-tollvane-route", "r");
  w.headers().set("Set-Cookie", "session=1");
  w.headers().set("X-Request-Id", "req-7");
  w.headers().set("Content-Length", "11");
  (void)w.writeHeader(200);
  (void)w.write("{\"ok\":true}");
}

class Logs {
 public:
  Logger logger() {
    return [this](const std::string& line) {
      std::lock_guard lock(mu_);
      lines_.push_back(line);
    };
  }
  bool has(std::string_view part) {
    std::lock_guard lock(mu_);
    for (const auto& l : lines_)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  std::string all() {
    std::lock_guard lock(mu_);
    std::string out;
    for (const auto& l : lines_) out += l + "\n";
    return out;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// Raw bytes to the connector and everything it answers until it closes.
// A connection to the loopback port whose reads give up after 20 s (a
// failure guard, not a wait); -1 when it cannot be made.
int dialLoopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{.tv_sec = 20, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string rawExchange(std::uint16_t port, const std::string& bytes, bool halfClose = false) {
  const int fd = dialLoopback(port);
  if (fd < 0) return "<connect failed>";
  (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  if (halfClose) ::shutdown(fd, SHUT_WR);
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// One request through an intercepted CONNECT over TLS that trusts `caFile`,
// on a kept-alive connection, and everything the connector sends until it
// closes the connection ("<still open>" at the end when the failure guard of
// 20 s ran out first).
std::string interceptedExchange(std::uint16_t port, const std::string& connect, const std::string& host,
                                const std::string& caFile, const std::string& request) {
  const int fd = dialLoopback(port);
  if (fd < 0) return "<connect failed>";
  std::string out;
  (void)::send(fd, connect.data(), connect.size(), MSG_NOSIGNAL);
  std::string head;
  char c;
  while (!head.ends_with("\r\n\r\n") && ::recv(fd, &c, 1, 0) == 1) head.push_back(c);
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  SSL_set_tlsext_host_name(ssl, host.c_str());
  SSL_set1_host(ssl, host.c_str());
  if (!head.starts_with("HTTP/1.1 200") || SSL_connect(ssl) != 1) {
    out = "<no TLS session> " + head;
  } else {
    (void)SSL_write(ssl, request.data(), static_cast<int>(request.size()));
    char buf[4096];
    for (int n; (n = SSL_read(ssl, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    if (errno == EAGAIN || errno == EWOULDBLOCK) out += "<still open>";
  }
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  ::close(fd);
  return out;
}

bool portOpen(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

std::string connectLine(const std::string& target, bool withCredential = true) {
  std::string s = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
  if (withCredential) s += "Proxy-Authorization: Basic " + base::base64Encode(kCredential) + "\r\n";
  return s + "\r\n";
}

class ConnectorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tmp_ = new testsupport::TempDir();
    pki_ = new testsupport::TestPKI(
        testsupport::makeTestPKI(tmp_->path(), {std::string(kAnthropicHost), std::string(kOpenAIHost)}));
  }
  static void TearDownTestSuite() {
    delete pki_;
    delete tmp_;
  }

  void start(Recorder::Reply relayReply = replyJSON, std::string upstreamPath = "") {
    relay_ = std::make_unique<Recorder>(std::move(relayReply));
    vendor_ = std::make_unique<Recorder>(replyJSON, server::TLSConfig{pki_->chainCert, pki_->leafKey});
    http::ClientOptions transport;
    transport.caFile = pki_->rootCert;
    transport.connectTo = {std::string(kAnthropicHost) + ":443:127.0.0.1:" + std::to_string(vendor_->port()),
                           std::string(kOpenAIHost) + ":443:127.0.0.1:" + std::to_string(vendor_->port())};
    auto reg = Registry::New(DefaultTargets());
    ASSERT_TRUE(reg.ok());
    auto c = Server::New({.upstream = relay_->url() + upstreamPath,
                          .relayDestination = relay_->url(),
                          .token = kRelayKey,
                          .registry = *reg,
                          .transport = transport,
                          .logger = logs_.logger(),
                          .proxyCredential = kCredential});
    ASSERT_TRUE(c.ok()) << c.error().message();
    conn_ = *c;
    conn_->proxyForRequest = proxyRuleFromValues("", "");
    ASSERT_FALSE(conn_->Serve());
    port_ = static_cast<std::uint16_t>(std::stoi(conn_->address().substr(conn_->address().rfind(':') + 1)));
    bundle_ = (tmp_->path() / ("bundle-" + std::to_string(port_) + ".pem")).string();
    std::ofstream(bundle_) << conn_->CACertificatePEM() << "\n" << *base::readFile(pki_->rootCert);
  }

  // A client like the tool: through the connector, trusting its authority.
  http::Client tool(bool withCredential = true) {
    http::ClientOptions o;
    o.caFile = bundle_;
    o.proxy = withCredential ? "http://" + std::string(kCredential) + "@127.0.0.1:" + std::to_string(port_)
                             : "http://127.0.0.1:" + std::to_string(port_);
    o.timeout = std::chrono::seconds(20);
    return http::Client(o);
  }

  base::Result<http::Response> call(const std::string& method, const std::string& url, http::Headers headers = {},
                                    std::optional<std::string> body = std::nullopt) {
    http::Request req(method, url, std::move(body));
    req.headers = std::move(headers);
    return tool().send(base::Context::Background(), req, 1 << 20);
  }

  static testsupport::TempDir* tmp_;
  static testsupport::TestPKI* pki_;
  Logs logs_;
  std::unique_ptr<Recorder> relay_;
  std::unique_ptr<Recorder> vendor_;
  std::shared_ptr<Server> conn_;
  std::uint16_t port_ = 0;
  std::string bundle_;
};
testsupport::TempDir* ConnectorTest::tmp_ = nullptr;
testsupport::TestPKI* ConnectorTest::pki_ = nullptr;

TEST_F(ConnectorTest, RelaysInterceptedModelCallWithTheRelayKeyOnly) {
  start(replyJSON, "/base/");
  http::Headers h;
  h.set("Authorization", "Bearer tool-placeholder");
  h.set("X-Api-Key", "tool-key");
  h.set("Api-Key", "k");
  h.set("X-Goog-Api-Key", "g");
  h.set("Cookie", "c=1");
  h.set("Anthropic-Version", "2023-06-01");
  h.set("Connection", "X-Foo");
  h.set("X-Foo", "hop");
  auto res = call("POST", "https://api.anthropic.com/v1/messages?key=k1&b=2&API_KEY=x&a=1", h, "{\"m\":1}");
  ASSERT_TRUE(res.ok()) << res.error().message() << "\n" << logs_.all();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "{\"ok\":true}");
  // Gateway fingerprints are gone; other headers stay.
  for (const char* gone : {"Server", "Via", "Alt-Svc", "X-Litellm-Model-Id", "X-Tollvane-Route", "Set-Cookie"}) {
    EXPECT_FALSE(res->headers.has(gone)) << gone;
  }
  EXPECT_EQ(res->headers.get("X-Request-Id"), "req-7");

  auto seen = relay_->seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/base/v1/messages?a=1&b=2");
  EXPECT_EQ(seen[0].headers.get("Authorization"), std::string("Bearer ") + kRelayKey);
  for (const char* gone :
       {"X-Api-Key", "Api-Key", "X-Goog-Api-Key", "Cookie", "Proxy-Authorization", "X-Foo", "X-Forwarded-For"}) {
    EXPECT_FALSE(seen[0].headers.has(gone)) << gone;
  }
  EXPECT_EQ(seen[0].headers.get("Anthropic-Version"), "2023-06-01");
  EXPECT_EQ(seen[0].body, "{\"m\":1}");
  EXPECT_TRUE(vendor_->seen().empty());
}

TEST_F(ConnectorTest, DirectRequestKeepsTheToolsCredentialsAndGoesToTheVendor) {
  start();
  http::Headers h;
  h.set("Authorization", "Bearer tool-own");
  auto res = call("POST", "https://api.anthropic.com/api/event_logging/batch?x=1", h, "{}");
  ASSERT_TRUE(res.ok()) << res.error().message() << "\n" << logs_.all();
  EXPECT_EQ(res->status, 200);
  EXPECT_FALSE(res->headers.has("Set-Cookie"));
  EXPECT_FALSE(res->headers.has("Server"));
  auto seen = vendor_->seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/api/event_logging/batch?x=1");
  EXPECT_EQ(seen[0].headers.get("Authorization"), "Bearer tool-own");
  EXPECT_EQ(seen[0].host, kAnthropicHost);
  EXPECT_TRUE(relay_->seen().empty());
}

TEST_F(ConnectorTest, BlocksSensitivePathsWithTheRoutesStatus) {
  start();
  struct Case {
    std::string method, url;
    int status;
  };
  const Case cases[] = {
      {"GET", "https://api.openai.com/v1/responses", 426},
      {"GET", "https://api.openai.com/v1/models", 403},
      {"POST", "https://api.anthropic.com/v1/messages/batches", 403},
  };
  for (const Case& c : cases) {
    auto res = call(c.method, c.url);
    ASSERT_TRUE(res.ok()) << res.error().message();
    EXPECT_EQ(res->status, c.status) << c.url;
    EXPECT_EQ(res->body, kBlockedText) << c.url;
  }
  EXPECT_TRUE(relay_->seen().empty());
  EXPECT_TRUE(logs_.has("connector: blocked GET api.openai.com/v1/responses (status 426)")) << logs_.all();
}

TEST_F(ConnectorTest, HTMLErrorOfRelayedOpenAICallBecomesJSON) {
  start([](const server::Request&, server::ResponseWriter& w) {
    w.headers().set("Content-Type", "text/plain");
    (void)w.writeHeader(502);
    (void)w.write("<html><body>bad gateway</body></html>");
  });
  auto res = call("POST", "https://api.openai.com/v1/responses", {}, "{}");
  ASSERT_TRUE(res.ok()) << res.error().message();
  EXPECT_EQ(res->status, 502);
  EXPECT_EQ(res->headers.get("Content-Type"), "application/json");
  EXPECT_EQ(res->body, R"({"error":{"message":"Tollvane gateway returned 502 Bad Gateway","type":"upstream_error",)"
                       R"("code":"gateway_unavailable"}})");
  EXPECT_TRUE(logs_.has("connector: replaced relayed HTML error for POST /v1/responses (status 502)")) << logs_.all();
  // The Anthropic origin gets the page as it came.
  auto other = call("POST", "https://api.anthropic.com/v1/messages", {}, "{}");
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(other->body, "<html><body>bad gateway</body></html>");
}

TEST_F(ConnectorTest, NonInterceptedHostIsTunnelled) {
  start();
  // The vendor stand-in reached by its address: not a registry host.
  auto res = call("GET", "https://127.0.0.1:" + std::to_string(vendor_->port()) + "/plain");
  ASSERT_TRUE(res.ok()) << res.error().message() << "\n" << logs_.all();
  EXPECT_EQ(res->status, 200);
  // Passed through untouched: the fingerprints the connector strips elsewhere are here.
  EXPECT_EQ(res->headers.get("Server"), "litellm");
  ASSERT_EQ(vendor_->seen().size(), 1u);
  EXPECT_EQ(vendor_->seen()[0].target, "/plain");
}

TEST_F(ConnectorTest, RefusesCallersWithoutTheLaunchCredential) {
  start();
  http::Request req("POST", "https://api.anthropic.com/v1/messages", "{}");
  auto res = tool(false).send(base::Context::Background(), req, 1 << 20);
  EXPECT_FALSE(res.ok());  // the CONNECT itself is refused
  const std::string raw = rawExchange(port_,
                                      "CONNECT api.anthropic.com:443 HTTP/1.1\r\nHost: api.anthropic.com:443\r\n"
                                      "Proxy-Authorization: Basic " +
                                          base::base64Encode("tollvane:guess") + "\r\n\r\n");
  EXPECT_TRUE(raw.starts_with("HTTP/1.1 403")) << raw;
  EXPECT_NE(raw.find(kBlockedText), std::string::npos);
  EXPECT_TRUE(relay_->seen().empty());
  EXPECT_TRUE(logs_.has("without the launch's proxy credential")) << logs_.all();
  EXPECT_FALSE(logs_.has("guess"));
}

// The Basic scheme's name in any letter case passes the credential check (a
// CONNECT to a closed loopback port then fails as a tunnel); a CONNECT
// without any credential is challenged with 407, one with another credential
// is blocked.
TEST_F(ConnectorTest, TheProxyCredentialCheckChallengesAndIgnoresTheSchemesCase) {
  start();
  const testsupport::RefusingLoopbackPort refusing;
  const std::uint16_t closed = refusing.port();

  const std::string good = base::base64Encode(kCredential);
  struct Case {
    std::optional<std::string> authorization;
    std::string status;
    bool challenged;
  };
  const std::vector<Case> cases{
      {"Basic " + good, "HTTP/1.1 502", false},
      {"basic " + good, "HTTP/1.1 502", false},
      {"BASIC   " + good, "HTTP/1.1 502", false},
      {std::nullopt, "HTTP/1.1 407", true},
      {"Bearer " + good, "HTTP/1.1 403", false},
      {"Basic " + base::base64Encode("tollvane:guess"), "HTTP/1.1 403", false},
  };
  for (const Case& c : cases) {
    const std::string target = "127.0.0.1:" + std::to_string(closed);
    std::string head = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    if (c.authorization) head += "Proxy-Authorization: " + *c.authorization + "\r\n";
    const std::string raw = rawExchange(port_, head + "\r\n", true);
    const std::string name = c.authorization.value_or("(none)");
    EXPECT_TRUE(raw.starts_with(c.status)) << name << ": " << raw;
    EXPECT_EQ(raw.find("Proxy-Authenticate: Basic realm=\"tollvane connector\"\r\n") != std::string::npos, c.challenged)
        << name << ": " << raw;
  }
}

TEST_F(ConnectorTest, BadInputEndsOnlyItsOwnConnection) {
  start();
  struct Case {
    std::string name, bytes, wantStart;
  };
  const Case cases[] = {
      {"plain GET", "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "HTTP/1.1 405"},
      {"malformed request line", "CONNECT\r\n\r\n", "HTTP/1.1 400"},
      {"bad destination", connectLine("[::1"), "HTTP/1.1 400"},
      // A client hello sent before the 200: closed without an answer.
      {"early client hello", connectLine("api.anthropic.com:443") + "\x16\x03\x01\x00\x05hello", ""},
      // A destination nobody listens on.
      {"dead tunnel", connectLine("127.0.0.1:1"), "HTTP/1.1 502"},
  };
  for (const Case& c : cases) {
    const std::string got = rawExchange(port_, c.bytes, true);
    EXPECT_TRUE(got.starts_with(c.wantStart)) << c.name << ": " << got;
    if (c.wantStart.empty()) {
      EXPECT_EQ(got, "") << c.name;
    }
  }
  EXPECT_TRUE(logs_.has("connector: tunnel dial to 127.0.0.1:1 failed")) << logs_.all();
  // A client that goes away in the middle of an answer.
  {
    const std::string half = rawExchange(port_, connectLine("api.anthropic.com:443") + "", true);
    EXPECT_TRUE(half.starts_with("HTTP/1.1 200")) << half;
  }
  auto res = call("POST", "https://api.anthropic.com/v1/messages", {}, "{}");
  ASSERT_TRUE(res.ok()) << res.error().message();
  EXPECT_EQ(res->status, 200);
}

TEST_F(ConnectorTest, ClientLeavingMidStreamEndsOnlyItsConnection) {
  auto leftPromise = std::make_shared<std::promise<void>>();
  std::shared_future<void> left = leftPromise->get_future().share();
  std::atomic<int> calls{0};
  start([left, &calls](const server::Request&, server::ResponseWriter& w) {
    if (calls++ > 0) return replyJSON({}, w);
    w.headers().set("Content-Type", "text/event-stream");
    (void)w.writeHeader(200);
    (void)w.write("data: first\n\n");
    left.wait_for(std::chrono::seconds(30));  // a failure guard
    const std::string more(64 * 1024, 'x');
    for (int i = 0; i < 256; ++i) {
      if (w.write(more)) return;
    }
  });
  {
    http::Request req("POST", "https://api.anthropic.com/v1/messages", "{}");
    auto stream = tool().open(base::Context::Background(), req);
    ASSERT_TRUE(stream.ok()) << stream.error().message();
    auto first = (*stream)->readLine(1024);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(*first, "data: first\n");
    (*stream)->close();
  }
  leftPromise->set_value();
  auto res = call("POST", "https://api.anthropic.com/v1/messages", {}, "{}");
  ASSERT_TRUE(res.ok()) << res.error().message() << "\n" << logs_.all();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "{\"ok\":true}");
}

// An upstream that closes its connection after an answer ends the tool's
// intercepted connection too, once the whole answer is through.
TEST_F(ConnectorTest, AnUpstreamAskingToCloseEndsTheInterceptedConnection) {
  start([](const server::Request&, server::ResponseWriter& w) {
    w.headers().set("Connection", "close");
    w.headers().set("Content-Type", "text/plain");
    (void)w.writeHeader(200);
    (void)w.write("first part, ");
    (void)w.write("last part");
  });
  const std::string got =
      interceptedExchange(port_, connectLine("api.anthropic.com:443"), "api.anthropic.com", bundle_,
                          "POST /v1/messages HTTP/1.1\r\nHost: api.anthropic.com\r\nContent-Length: 2\r\n\r\n{}");
  EXPECT_TRUE(got.starts_with("HTTP/1.1 200")) << got;
  EXPECT_NE(got.find("Connection: close\r\n"), std::string::npos) << got;
  // The whole body, however it was cut into chunks, then the last chunk.
  EXPECT_NE(got.find("first part, "), std::string::npos) << got;
  EXPECT_TRUE(got.ends_with("last part\r\n0\r\n\r\n")) << got;
}

TEST_F(ConnectorTest, ShutdownClosesThePortAndOpenTunnels) {
  start();
  ASSERT_TRUE(portOpen(port_));
  conn_->Shutdown();
  conn_->Shutdown();
  EXPECT_FALSE(portOpen(port_));
}

TEST(ConnectorNew, RefusesBadSettings) {
  auto reg = Registry::New(DefaultTargets());
  ASSERT_TRUE(reg.ok());
  struct Case {
    std::string upstream, destination, token;
    bool registry;
    std::string want;
  };
  const Case cases[] = {
      {"ftp://relay.example", "", "k", true, "connector upstream must use http or https"},
      {"https://", "", "k", true, "connector upstream host is required"},
      {"https://relay.example", "", "  ", false, "connector relay token is required"},
      {"https://relay.example", "", "k", false, "connector target registry is required"},
      {"https://API.Anthropic.com.", "", "k", true,
       "connector relay upstream must not be an intercepted official origin"},
      {"https://relay.example", "ftp://x", "k", true, "connector relay destination must use http or https"},
      {"https://relay.example", "https://api.openai.com/v1", "k", true,
       "connector relay destination must not be an intercepted official origin"},
  };
  for (const Case& c : cases) {
    auto s = Server::New({.upstream = c.upstream,
                          .relayDestination = c.destination,
                          .token = c.token,
                          .registry = c.registry ? std::optional<Registry>(*reg) : std::nullopt});
    ASSERT_FALSE(s.ok()) << c.want;
    EXPECT_EQ(s.error().message(), c.want);
  }
  auto ok = Server::New({.upstream = "https://relay.example", .token = "k", .registry = *reg});
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ((*ok)->Serve("0.0.0.0", 0).message(), "connector refuses non-loopback listener 0.0.0.0:0");
}

TEST(ConnectorProxyRule, FollowsTheEnvironmentRules) {
  auto rule = proxyRuleFromValues("proxy.corp:3128", "internal.example,.svc.example,10.0.0.1:443");
  struct Case {
    std::string dial;
    bool proxied;
  };
  const Case cases[] = {
      {"api.example.com:443", true}, {"internal.example:443", false}, {"a.internal.example:443", false},
      {"svc.example:443", true},     {"x.svc.example:443", false},    {"10.0.0.1:443", false},
      {"10.0.0.1:8443", true},       {"127.0.0.1:443", false},        {"localhost:443", false},
  };
  for (const Case& c : cases) {
    auto got = rule(c.dial);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->has_value(), c.proxied) << c.dial;
    if (*got) {
      EXPECT_EQ((*got)->string(), "http://proxy.corp:3128");
    }
  }
  auto all = proxyRuleFromValues("http://p:1", "*")("api.example.com:443");
  ASSERT_TRUE(all.ok());
  EXPECT_FALSE(all->has_value());
}

}  // namespace
}  // namespace tollvane::connector
