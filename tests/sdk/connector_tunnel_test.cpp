// Blind tunnels through an https proxy: a TLS stand-in for the proxy that
// answers the connector's CONNECT and then plays the destination itself, so
// each case controls exactly how the bytes come back (records packed into one
// segment, many tiny records, a close right behind the last one).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <thread>

#include "base/crypto.h"
#include "sdk/connector/connector.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_certs.h"
#include "tests/support/tls_listener.h"

namespace tollvane::connector {
namespace {

constexpr const char* kTunnelCredential = "tollvane:launch-secret";
constexpr auto kGuard = std::chrono::seconds(10);  // failure guard only

sockaddr_in loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// Reads from a connection until `want` bytes arrived, it ended, or the
// failure guard ran out with nothing more coming.
std::string readUpTo(int fd, std::size_t want) {
  std::string got;
  char buf[16 * 1024];
  while (got.size() < want) {
    pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
    if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kGuard).count())) <= 0) break;
    const ssize_t n = ::recv(fd, buf, std::min(sizeof buf, want - got.size()), 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// Whether the peer ends the connection (before the failure guard runs out).
bool endedByPeer(int fd) {
  pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
  if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kGuard).count())) <= 0) return false;
  char c;
  return ::recv(fd, &c, 1, 0) <= 0;
}

// An https proxy stand-in: completes the TLS handshake with the test
// certificate, answers the CONNECT with 200 and hands the session to the
// case's script, which acts as the destination. Each connection ends when its
// client has gone.
class TLSProxyStandIn {
 public:
  using Script = std::function<void(SSL*, int fd)>;
  TLSProxyStandIn(const testsupport::TestPKI& pki, Script script)
      : script_(std::move(script)), listener_(pki, [this](SSL* ssl, int fd) { serve(ssl, fd); }) {}
  std::string connectHead() {
    std::lock_guard lock(mu_);
    return head_;
  }
  int port() const { return listener_.port(); }

 private:
  void serve(SSL* ssl, int fd) {
    timeval tv{.tv_sec = std::chrono::seconds(kGuard).count(), .tv_usec = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (SSL_accept(ssl) != 1) return;
    std::string head;
    char buf[4096];
    for (int n; head.find("\r\n\r\n") == std::string::npos && (n = SSL_read(ssl, buf, sizeof buf)) > 0;) {
      head.append(buf, static_cast<std::size_t>(n));
    }
    {
      std::lock_guard lock(mu_);
      head_ = head;
    }
    const std::string ok = "HTTP/1.1 200 Connection Established\r\n\r\n";
    if (SSL_write(ssl, ok.data(), static_cast<int>(ok.size())) > 0) script_(ssl, fd);
    // Until the tunnel's client has gone (or the guard ran out).
    while (SSL_read(ssl, buf, sizeof buf) > 0) {
    }
  }

  Script script_;
  std::mutex mu_;
  std::string head_;
  testsupport::TLSListener listener_;  // last: its threads use the members above
};

// Encrypts each piece as its own record and sends them all with one send(),
// so they reach the connector together.
void sendRecordsAtOnce(SSL* ssl, int fd, const std::vector<std::string>& pieces) {
  BIO* mem = BIO_new(BIO_s_mem());
  SSL_set0_wbio(ssl, mem);
  for (const auto& p : pieces) SSL_write(ssl, p.data(), static_cast<int>(p.size()));
  char* data = nullptr;
  const long size = BIO_get_mem_data(mem, &data);
  (void)::send(fd, data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
  SSL_set0_wbio(ssl, BIO_new_socket(fd, BIO_NOCLOSE));
}

class ConnectorTunnelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pki_ = testsupport::makeTestPKI(tmp_.path(), {"localhost"});
    auto reg = Registry::New(DefaultTargets());
    ASSERT_TRUE(reg.ok());
    auto made = Server::New({.upstream = "http://127.0.0.1:1",
                             .token = "relay-key",
                             .registry = *reg,
                             .logger =
                                 [this](const std::string& l) {
                                   std::lock_guard lock(mu_);
                                   log_ += l + "\n";
                                 },
                             .proxyCredential = kTunnelCredential});
    ASSERT_TRUE(made.ok()) << made.error().message();
    conn_ = *made;
    ASSERT_FALSE(conn_->Serve());
  }
  void TearDown() override {
    if (conn_) conn_->Shutdown();
  }
  void useProxy(const std::string& url) {
    auto parsed = base::parseURL(url);
    ASSERT_TRUE(parsed.ok());
    conn_->proxyForRequest = [u = *parsed](const std::string&) -> base::Result<std::optional<base::URL>> {
      return std::optional<base::URL>(u);
    };
  }
  // A client that sent CONNECT for a host the connector does not intercept
  // and read the answer's head; -1 when the connector is not reachable.
  int openTunnel(std::string& head) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int port = std::stoi(conn_->address().substr(conn_->address().rfind(':') + 1));
    const sockaddr_in addr = loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return -1;
    }
    const std::string connect =
        "CONNECT example.test:443 HTTP/1.1\r\nHost: example.test:443\r\n"
        "Proxy-Authorization: Basic " +
        base::base64Encode(kTunnelCredential) + "\r\n\r\n";
    (void)::send(fd, connect.data(), connect.size(), MSG_NOSIGNAL);
    for (std::string b; !head.ends_with("\r\n\r\n") && (b = readUpTo(fd, 1)).size() == 1;) head += b;
    return fd;
  }
  std::string log() {
    std::lock_guard lock(mu_);
    return log_;
  }

  testsupport::TempDir tmp_;
  testsupport::TestPKI pki_;
  std::shared_ptr<Server> conn_;
  std::mutex mu_;
  std::string log_;
};

TEST_F(ConnectorTunnelTest, PassesOnEveryRecordTheProxySendsAtOnce) {
  testsupport::ScopedEnv trust("SSL_CERT_FILE", pki_.rootCert);
  std::vector<std::string> tiny;
  for (int i = 0; i < 300; ++i) tiny.push_back("r" + std::to_string(i) + ";");
  struct Case {
    std::string name;
    std::vector<std::string> records;
    bool closeAfter;  // the destination hangs up right behind its last record
  };
  const Case cases[] = {
      {"head and body in one segment", {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", "hello"}, false},
      {"many tiny records", tiny, false},
      {"records then a close", {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", "last", " words"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string want;
    for (const auto& r : c.records) want += r;
    TLSProxyStandIn proxy(pki_, [&](SSL* ssl, int fd) {
      char buf[64];
      if (SSL_read(ssl, buf, sizeof buf) <= 0) return;  // the client's request
      sendRecordsAtOnce(ssl, fd, c.records);
      if (c.closeAfter) {
        SSL_shutdown(ssl);
        ::shutdown(fd, SHUT_RDWR);
      }
    });
    useProxy("https://localhost:" + std::to_string(proxy.port()));
    std::string head;
    const int fd = openTunnel(head);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(head, "HTTP/1.1 200 Connection Established\r\n\r\n") << log();
    (void)::send(fd, "GET", 3, MSG_NOSIGNAL);
    EXPECT_EQ(readUpTo(fd, want.size()), want);
    if (c.closeAfter) {
      EXPECT_TRUE(endedByPeer(fd)) << "the tunnel stays open after the destination left";
    }
    ::close(fd);
    EXPECT_NE(proxy.connectHead().find("CONNECT example.test:443 HTTP/1.1\r\n"), std::string::npos);
  }
}

TEST_F(ConnectorTunnelTest, CarriesAMegabyteBothWaysAtOnce) {
  testsupport::ScopedEnv trust("SSL_CERT_FILE", pki_.rootCert);
  TLSProxyStandIn echo(pki_, [](SSL* ssl, int) {
    char buf[16 * 1024];
    for (int n; (n = SSL_read(ssl, buf, sizeof buf)) > 0;) {
      if (SSL_write(ssl, buf, n) <= 0) return;
    }
  });
  useProxy("https://localhost:" + std::to_string(echo.port()));
  std::string head;
  const int fd = openTunnel(head);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(head, "HTTP/1.1 200 Connection Established\r\n\r\n") << log();
  std::string sent(1 << 20, '\0');
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>('a' + i % 26);
  std::thread writer([&] {
    for (std::size_t at = 0; at < sent.size();) {
      const ssize_t n = ::send(fd, sent.data() + at, std::min<std::size_t>(7000, sent.size() - at), MSG_NOSIGNAL);
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
  });
  const std::string got = readUpTo(fd, sent.size());
  writer.join();
  ::close(fd);
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent);
}

TEST_F(ConnectorTunnelTest, ChecksTheProxysCertificate) {
  TLSProxyStandIn proxy(pki_, [](SSL*, int) {});
  struct Case {
    std::string host;
    bool trusted;
    std::string want;  // the head's status line, then a part of the log
    std::string logPart;
  };
  const Case cases[] = {
      {"localhost", true, "HTTP/1.1 200 Connection Established", ""},
      {"127.0.0.1", true, "HTTP/1.1 200 Connection Established", ""},  // the certificate's IP entry
      {"localhost", false, "HTTP/1.1 502", "certificate verify failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host + (c.trusted ? " trusted" : " untrusted"));
    testsupport::ScopedEnv trust("SSL_CERT_FILE", c.trusted ? pki_.rootCert : (tmp_.path() / "none.pem").string());
    useProxy("https://" + c.host + ":" + std::to_string(proxy.port()));
    std::string head;
    const int fd = openTunnel(head);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_TRUE(head.starts_with(c.want)) << head << log();
    if (!c.logPart.empty()) {
      EXPECT_NE(log().find("connector: tunnel dial to example.test:443 failed: TLS handshake with proxy localhost:" +
                           std::to_string(proxy.port()) + ": " + c.logPart),
                std::string::npos)
          << log();
    }
  }
}

}  // namespace
}  // namespace tollvane::connector
