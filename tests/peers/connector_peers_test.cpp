// Real programs against the connector: curl as the tool (through the
// launch's connector with the launch's CA bundle), and tinyproxy as the
// corporate HTTPS proxy a blind tunnel must pass, with Basic authentication.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "base/fs.h"
#include "base/platform/process.h"
#include "cli/cmd/use/transparent.h"
#include "sdk/connector/connector.h"
#include "tests/cli/fake_context.h"
#include "tests/support/fake_service.h"
#include "tests/support/raw_conn.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_certs.h"
#include "tests/support/tls_listener.h"

namespace tollvane::cmd {
namespace {

namespace fs = std::filesystem;
using testsupport::FakeReply;

const std::string kRelayKey = "sk-connector-peer-1";

platform::Captured curl(std::vector<std::string> args) {
  platform::SpawnOptions opt;
  opt.argv = {"curl", "-sS", "--max-time", "30", "-w", "\n%{http_code}"};
  opt.argv.insert(opt.argv.end(), args.begin(), args.end());
  opt.env = platform::Env{{"PATH", "/usr/bin:/bin"}};
  opt.in = platform::Stdio::Null;
  auto res = platform::run(opt, std::chrono::seconds(60));
  EXPECT_TRUE(res.ok()) << (res.ok() ? "" : res.error().message());
  return res ? *res : platform::Captured{};
}

// The status code curl printed last.
std::string codeOf(const platform::Captured& c) { return c.out.substr(c.out.rfind('\n') + 1); }

class ConnectorCurlPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    pki_ = testsupport::makeTestPKI(tmp_.path(), {"localhost"});
    vendor_ = std::make_unique<testsupport::FakeService>(
        testsupport::FakeService::Options{.certFile = pki_.chainCert, .keyFile = pki_.leafKey, .defaults = false});
    vendor_->route("GET", "/tunnelled", FakeReply::Text("through the tunnel\n"));
    relay_.setRelayKeys({kRelayKey});
    relay_.setRelayReply("CURL-OK");
    env_.set("XDG_CONFIG_HOME", (tmp_.path() / "xdg").string());
    env_.set("HOME", (tmp_.path() / "home").string());
    // The bundle carries what SSL_CERT_FILE named: here the stand-in's root.
    f_.env.set("SSL_CERT_FILE", pki_.rootCert);
    auto s = startTransparentConnector(f_.env, f_.ctx.config, relay_.url(), relay_.url(), kRelayKey);
    ASSERT_TRUE(s.ok()) << s.error().message();
    session_ = *s;
  }
  void TearDown() override {
    if (session_.stop) session_.stop();
  }
  std::vector<std::string> via(std::vector<std::string> args, bool credential = true) {
    std::vector<std::string> out = {"--proxy", credential ? session_.credentialProxyURL : session_.proxyURL, "--cacert",
                                    session_.caPath};
    out.insert(out.end(), args.begin(), args.end());
    return out;
  }

  testsupport::TempDir tmp_;
  testsupport::ScopedEnv env_;
  testsupport::TestPKI pki_;
  testsupport::FakeService relay_;
  std::unique_ptr<testsupport::FakeService> vendor_;
  testing_env::FakeContext f_;
  transparentConnectorSession session_;
};

TEST_F(ConnectorCurlPeers, InterceptsRelaysBlocksTunnelsAndRefusesStrangers) {
  // An intercepted vendor host: relayed with the relay key.
  auto relayed = curl(via(
      {"https://api.anthropic.com/v1/messages", "-H", "x-api-key: placeholder", "-H", "content-type: application/json",
       "-d", R"({"model":"claude-sonnet-4-5","max_tokens":8,"messages":[{"role":"user","content":"hi"}]})"}));
  EXPECT_EQ(codeOf(relayed), "200") << relayed.out << relayed.err;
  EXPECT_NE(relayed.out.find("CURL-OK"), std::string::npos) << relayed.out;
  auto calls = relay_.relayCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].authorization, "Bearer " + kRelayKey);
  EXPECT_EQ(calls[0].apiKey, "");

  // Sensitive paths that no route allows.
  auto blocked = curl(via({"https://api.openai.com/v1/models"}));
  EXPECT_EQ(codeOf(blocked), "403");
  EXPECT_NE(blocked.out.find(connector::kBlockedText), std::string::npos) << blocked.out;
  EXPECT_EQ(codeOf(curl(via({"https://api.openai.com/v1/responses"}))), "426");

  // Any other host: a blind tunnel, the stand-in's own certificate.
  auto tunnelled = curl(via({"https://localhost:" + std::to_string(vendor_->port()) + "/tunnelled"}));
  EXPECT_EQ(codeOf(tunnelled), "200") << tunnelled.err;
  EXPECT_NE(tunnelled.out.find("through the tunnel"), std::string::npos);

  // A caller without the launch's credential is challenged.
  auto stranger = curl(via({"https://api.anthropic.com/v1/messages", "-d", "{}"}, false));
  EXPECT_NE(stranger.status.code, 0);
  EXPECT_NE(stranger.err.find("407"), std::string::npos) << stranger.err;
  EXPECT_EQ(relay_.relayCalls().size(), 1u);
}

// A client that sends its proxy credential only when challenged: curl with
// --proxy-anyauth first asks without it, gets 407 with a Basic challenge,
// and then gets through with the credential.
TEST_F(ConnectorCurlPeers, AClientThatWaitsForTheChallengeGetsThrough) {
  const std::string& url = session_.credentialProxyURL;
  const std::size_t at = url.rfind('@');
  const std::string userPass = url.substr(std::string("http://").size(), at - std::string("http://").size());
  auto relayed =
      curl({"--proxy", session_.proxyURL, "--proxy-user", userPass, "--proxy-anyauth", "--cacert", session_.caPath,
            "-v", "https://api.anthropic.com/v1/messages", "-H", "content-type: application/json", "-d",
            R"({"model":"claude-sonnet-4-5","max_tokens":8,"messages":[{"role":"user","content":"hi"}]})"});
  EXPECT_EQ(codeOf(relayed), "200") << relayed.out << relayed.err;
  EXPECT_NE(relayed.out.find("CURL-OK"), std::string::npos) << relayed.out;
  EXPECT_NE(relayed.err.find("407"), std::string::npos) << "curl was not challenged:\n" << relayed.err;
  EXPECT_NE(relayed.err.find("Proxy-Authenticate: Basic realm="), std::string::npos) << relayed.err;
  EXPECT_EQ(relay_.relayCalls().size(), 1u);
}

// tinyproxy in the foreground on a free loopback port, with Basic
// authentication; ready once its log says it accepts connections.
class Tinyproxy {
 public:
  bool start(const fs::path& dir, std::string& why) {
    port = testsupport::unusedLoopbackPort();
    const fs::path conf = dir / "tinyproxy.conf";
    std::ofstream(conf) << "Port " << port << "\nListen 127.0.0.1\nTimeout 30\nBasicAuth peer s3cret\nLogLevel Info\n";
    platform::SpawnOptions opt;
    opt.argv = {"tinyproxy", "-d", "-c", conf.string()};
    opt.in = platform::Stdio::Null;
    opt.out = platform::Stdio::Pipe;  // its log, in the foreground
    opt.err = platform::Stdio::Null;
    auto child = platform::spawn(opt);
    if (!child) {
      why = "tinyproxy cannot be started here: " + child.error().message();
      return false;
    }
    child_ = std::move(*child);
    std::string seen;
    pollfd p{.fd = child_.stdoutFd(), .events = POLLIN, .revents = 0};
    while (seen.find("Accepting connections") == std::string::npos) {
      if (::poll(&p, 1, 20000) <= 0) break;  // a failure guard
      char buf[1024];
      const ssize_t n = ::read(child_.stdoutFd(), buf, sizeof buf);
      if (n <= 0) break;
      seen.append(buf, static_cast<std::size_t>(n));
    }
    if (seen.find("Accepting connections") == std::string::npos) {
      ADD_FAILURE() << "tinyproxy did not start: " << seen;
      return false;
    }
    return true;
  }
  ~Tinyproxy() {
    if (child_.pid() > 0) {
      (void)child_.kill();
      (void)child_.wait();
    }
  }
  int port = 0;

 private:
  platform::Child child_;
};

// A TLS front for a plain proxy: what an https proxy URL reaches. Each
// accepted connection completes a TLS handshake with the test certificate,
// then its clear bytes go to the back end and back, in one thread (an SSL
// object is never read and written at once).
class TLSFront {
 public:
  TLSFront(const testsupport::TestPKI& pki, int backendPort)
      : listener_(pki, [backendPort](SSL* ssl, int client) { serve(ssl, client, backendPort); }) {}
  int port() const { return listener_.port(); }

 private:
  static void serve(SSL* ssl, int client, int backendPort) {
    // A client that hangs up makes OpenSSL's write raise SIGPIPE, which goes
    // to the writing thread: blocked here, the write fails with EPIPE instead
    // of ending the test program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    const int back = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(backendPort));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (SSL_accept(ssl) == 1 && ::connect(back, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      // After the handshake the client side is non-blocking: bytes that are
      // not yet a whole record must not hold the loop in SSL_read while the
      // back end's answer waits to be relayed.
      ::fcntl(client, F_SETFL, ::fcntl(client, F_GETFL) | O_NONBLOCK);
      auto writeAll = [&](const char* data, int size) {
        for (;;) {
          if (SSL_write(ssl, data, size) > 0) return true;
          const int e = SSL_get_error(ssl, -1);
          if (e != SSL_ERROR_WANT_WRITE && e != SSL_ERROR_WANT_READ) return false;
          pollfd w{.fd = client, .events = POLLOUT, .revents = 0};
          if (::poll(&w, 1, 30000) <= 0) return false;  // a failure guard
        }
      };
      char buf[16 * 1024];
      for (;;) {
        if (SSL_pending(ssl) == 0) {
          pollfd fds[2] = {{.fd = client, .events = POLLIN, .revents = 0},
                           {.fd = back, .events = POLLIN, .revents = 0}};
          if (::poll(fds, 2, 30000) <= 0) break;  // a failure guard
          if (fds[1].revents != 0) {
            const ssize_t n = ::recv(back, buf, sizeof buf, 0);
            if (n <= 0 || !writeAll(buf, static_cast<int>(n))) break;
          }
          if (fds[0].revents == 0) continue;
        }
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) {
          if (SSL_get_error(ssl, n) == SSL_ERROR_WANT_READ) continue;
          break;
        }
        if (::send(back, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
      }
    }
    ::close(back);
  }

  testsupport::TLSListener listener_;
};

// The cases through tinyproxy itself, or through it behind a TLS front.
void blindTunnelCases(bool https) {
  testsupport::TempDir tmp;
  Tinyproxy proxy;
  std::string why;
  if (!platform::lookPath("tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed (scripts/install-deps)";
  ASSERT_TRUE(proxy.start(tmp.path(), why)) << why;
  auto pki = testsupport::makeTestPKI(tmp.path(), {"localhost"});
  // The same proxy behind TLS, trusted through the default trust store's
  // variable.
  TLSFront tlsProxy(pki, proxy.port);
  testsupport::ScopedEnv trust("SSL_CERT_FILE", pki.rootCert);
  testsupport::FakeService vendor({.certFile = pki.chainCert, .keyFile = pki.leafKey, .defaults = false});
  vendor.route("GET", "/tunnelled", FakeReply::Text("via tinyproxy\n"));
  testsupport::FakeService relay;

  std::mutex mu;
  std::vector<std::string> lines;
  auto reg = connector::Registry::New(connector::DefaultTargets());
  ASSERT_TRUE(reg.ok());
  auto made = connector::Server::New({.upstream = relay.url(),
                                      .token = kRelayKey,
                                      .registry = *reg,
                                      .logger =
                                          [&](const std::string& l) {
                                            std::lock_guard lock(mu);
                                            lines.push_back(l);
                                          },
                                      .proxyCredential = "tollvane:t"});
  ASSERT_TRUE(made.ok());
  auto conn = *made;
  ASSERT_FALSE(conn->Serve());
  const std::string ca = (tmp.path() / "ca.pem").string();
  std::ofstream(ca) << *base::readFile(pki.rootCert);
  const std::string target = "https://localhost:" + std::to_string(vendor.port()) + "/tunnelled";
  const std::string via = "http://tollvane:t@" + conn->address();

  struct Case {
    std::string proxyURL, code, body, logPart;
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + std::to_string(proxy.port), "000", "", "407 Proxy Authentication Required"},
      {"http://peer:s3cret@127.0.0.1:" + std::to_string(proxy.port), "200", "via tinyproxy", ""},
      {"https://localhost:" + std::to_string(tlsProxy.port()), "000", "", "407 Proxy Authentication Required"},
      {"https://peer:s3cret@localhost:" + std::to_string(tlsProxy.port()), "200", "via tinyproxy", ""},
  };
  for (const Case& c : cases) {
    if ((c.proxyURL.rfind("https:", 0) == 0) != https) continue;
    SCOPED_TRACE(c.proxyURL);
    {
      std::lock_guard lock(mu);
      lines.clear();
    }
    // The environment's rule would never proxy loopback: this one names the
    // proxy for every destination.
    auto parsed = base::parseURL(c.proxyURL);
    ASSERT_TRUE(parsed.ok());
    conn->proxyForRequest = [u = *parsed](const std::string&) -> base::Result<std::optional<base::URL>> {
      return std::optional<base::URL>(u);
    };
    auto got = curl({"--proxy", via, "--cacert", ca, target});
    EXPECT_EQ(codeOf(got), c.code) << got.out << got.err;
    if (!c.body.empty()) {
      EXPECT_NE(got.out.find(c.body), std::string::npos) << got.out;
    }
    if (!c.logPart.empty()) {
      EXPECT_NE(got.err.find("502"), std::string::npos) << got.err;
      std::lock_guard lock(mu);
      bool found = false;
      for (const auto& l : lines) found = found || l.find(c.logPart) != std::string::npos;
      EXPECT_TRUE(found) << c.proxyURL << ": no log line names " << c.logPart;
    }
  }
  conn->Shutdown();
}

TEST(ConnectorTinyproxyPeers, BlindTunnelThroughAnAuthenticatingProxy) { blindTunnelCases(false); }

TEST(ConnectorTinyproxyPeers, BlindTunnelThroughAnAuthenticatingHttpsProxy) { blindTunnelCases(true); }

}  // namespace
}  // namespace tollvane::cmd
