// Blind tunnels: every CONNECT the connector does not intercept is piped to
// its destination byte for byte, directly or through the HTTP(S) proxy the
// environment names for HTTPS traffic.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <utility>

#include <boost/asio.hpp>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

#include "base/gofmt.h"
#include "base/platform/process.h"
#include "base/platform/socket_io.h"
#include "base/strings.h"
#include "sdk/connector/connector.h"

namespace tollvane::connector {

namespace asio = boost::asio;
namespace server = base::server;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kDialLimit = std::chrono::seconds(10);
constexpr std::size_t kProxyHeadLimit = 64 * 1024;

// "host:port" split; the host without brackets.
bool splitDialAddress(const std::string& address, std::string& host, std::string& port) {
  const auto colon = address.rfind(':');
  if (colon == std::string::npos) return false;
  host = address.substr(0, colon);
  port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return !port.empty();
}

// The TLS leg to an https proxy talks to the socket through this BIO: the
// stock socket BIO writes with write(), whose SIGPIPE on a peer that hung up
// would end the whole program.
BIO_METHOD* noSignalSocketBIO() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "tollvane socket");
    BIO_meth_set_create(m, [](BIO* b) {
      BIO_set_init(b, 1);
      return 1;
    });
    BIO_meth_set_write(m, [](BIO* b, const char* data, int size) {
      BIO_clear_retry_flags(b);
      const auto fd = static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(b)));
      const auto sent = platform::sendSome(fd, data, static_cast<std::size_t>(size));
      if (sent.wouldBlock) BIO_set_retry_write(b);
      return static_cast<int>(sent.n);
    });
    BIO_meth_set_read(m, [](BIO* b, char* data, int size) {
      BIO_clear_retry_flags(b);
      const auto fd = static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(b)));
      const auto got = platform::receiveSome(fd, data, static_cast<std::size_t>(size));
      if (got.wouldBlock) BIO_set_retry_read(b);
      return static_cast<int>(got.n);
    });
    BIO_meth_set_ctrl(m, [](BIO*, int cmd, long, void*) -> long { return cmd == BIO_CTRL_FLUSH ? 1 : 0; });
    return m;
  }();
  return method;
}

}  // namespace

// One destination connection of a tunnel: plain TCP, or TLS to an https
// proxy. close() may come from another thread and unblocks its reads.
//
// The TLS leg runs on a non-blocking socket and reads no further ahead than
// the record it decrypts, so a read only waits on the socket when OpenSSL
// holds nothing more: a proxy that sends several records in one segment
// (an answer's head and body, say) gets all of them through at once, not one
// per arriving segment. The reader and the writer share the session under a
// lock that neither holds while it waits on the socket.
class Server::Upstream {
 public:
  Upstream() : sock_(ioc_) {}
  ~Upstream() {
    tls_.reset();
    boost::system::error_code ec;
    sock_.close(ec);
  }
  base::Result<std::size_t> read(char* buf, std::size_t n) {
    if (tls_) return readTLS(buf, n);
    boost::system::error_code ec;
    const std::size_t k = sock_.read_some(asio::buffer(buf, n), ec);
    if (ec == asio::error::eof) return std::size_t{0};
    if (ec) return base::Error::New("read: " + ec.message());
    return k;
  }
  base::Error write(std::string_view data) {
    if (tls_) return writeTLS(data);
    boost::system::error_code ec;
    asio::write(sock_, asio::buffer(data.data(), data.size()), ec);
    if (ec) return base::Error::New("write: " + ec.message());
    return {};
  }
  void close() { platform::shutdownSocket(sock_.native_handle()); }

  // A TCP connection within the limit.
  base::Error dial(const std::string& address, std::chrono::milliseconds limit) {
    std::string host, port;
    if (!splitDialAddress(address, host, port)) return base::errorf("dial tcp %s: missing port in address", {address});
    tcp::resolver resolver(ioc_);
    boost::system::error_code ec;
    auto endpoints = resolver.resolve(host, port, ec);
    if (ec) return base::errorf("dial tcp %s: lookup %s: %s", {address, host, ec.message()});
    bool done = false;
    asio::async_connect(sock_, endpoints, [&](const boost::system::error_code& e, const tcp::endpoint&) {
      ec = e;
      done = true;
    });
    ioc_.run_for(limit);
    if (!done) {
      sock_.close(ec);
      ioc_.restart();
      ioc_.run();
      return base::errorf("dial tcp %s: i/o timeout", {address});
    }
    ioc_.restart();
    if (ec) return base::errorf("dial tcp %s: connect: %s", {address, ec.message()});
    sock_.set_option(tcp::no_delay(true), ec);
    return {};
  }

  // A TLS client handshake over the connection, verified against the
  // system's roots for `serverName`.
  base::Error startTLS(const std::string& serverName) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (ctx == nullptr) return base::Error::New(tlsErrorText(SSL_ERROR_SSL));
    ctx_.reset(ctx);
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_default_verify_paths(ctx);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    tls_.reset(SSL_new(ctx));
    if (!tls_) return base::Error::New(tlsErrorText(SSL_ERROR_SSL));
    SSL* ssl = tls_.get();
    boost::system::error_code ec;
    sock_.non_blocking(true, ec);
    if (ec) return base::Error::New(ec.message());
    BIO* bio = BIO_new(noSignalSocketBIO());
    if (bio == nullptr) return base::Error::New(tlsErrorText(SSL_ERROR_SSL));
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(sock_.native_handle())));
    SSL_set_bio(ssl, bio, bio);
    // An address is checked against the certificate's IP entries and is
    // never sent as a server name.
    if (boost::system::error_code bad; asio::ip::make_address(serverName, bad), !bad) {
      X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), serverName.c_str());
    } else {
      SSL_set_tlsext_host_name(ssl, serverName.c_str());
      SSL_set1_host(ssl, serverName.c_str());
    }
    for (;;) {
      ERR_clear_error();
      const int r = SSL_connect(ssl);
      if (r == 1) return {};
      const int err = SSL_get_error(ssl, r);
      if (err == SSL_ERROR_WANT_READ) {
        platform::waitSocketReady(sock_.native_handle(), false);
      } else if (err == SSL_ERROR_WANT_WRITE) {
        platform::waitSocketReady(sock_.native_handle(), true);
      } else {
        return base::Error::New(tlsErrorText(err));
      }
    }
  }

  int fd() { return sock_.native_handle(); }

 private:
  base::Result<std::size_t> readTLS(char* buf, std::size_t n) {
    for (;;) {
      int err = 0;
      {
        std::lock_guard lock(tlsMu_);
        ERR_clear_error();
        std::size_t k = 0;
        if (SSL_read_ex(tls_.get(), buf, n, &k) == 1) return k;
        err = SSL_get_error(tls_.get(), 0);
        if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE && err != SSL_ERROR_ZERO_RETURN) {
          return base::Error::New("read: " + tlsErrorText(err));
        }
      }
      if (err == SSL_ERROR_ZERO_RETURN) return std::size_t{0};
      platform::waitSocketReady(sock_.native_handle(), err == SSL_ERROR_WANT_WRITE);
    }
  }
  base::Error writeTLS(std::string_view data) {
    while (!data.empty()) {
      int err = 0;
      {
        std::lock_guard lock(tlsMu_);
        ERR_clear_error();
        std::size_t k = 0;
        // A write that has to wait is retried with the same bytes, as
        // OpenSSL requires.
        if (SSL_write_ex(tls_.get(), data.data(), data.size(), &k) == 1) {
          data.remove_prefix(k);
          continue;
        }
        err = SSL_get_error(tls_.get(), 0);
        if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) {
          return base::Error::New("write: " + tlsErrorText(err));
        }
      }
      platform::waitSocketReady(sock_.native_handle(), err == SSL_ERROR_WANT_WRITE);
    }
    return {};
  }
  // Why a TLS call failed: the certificate check, OpenSSL's reason, or the
  // socket's error.
  std::string tlsErrorText(int err) {
    const int sysErr = errno;
    if (tls_ && SSL_get_verify_result(tls_.get()) != X509_V_OK) {
      return std::string("certificate verify failed: ") +
             X509_verify_cert_error_string(SSL_get_verify_result(tls_.get()));
    }
    if (const unsigned long code = ERR_peek_last_error(); code != 0) {
      const char* reason = ERR_reason_error_string(code);
      ERR_clear_error();
      if (reason != nullptr) return reason;
    }
    if (err == SSL_ERROR_SYSCALL && sysErr != 0) return std::strerror(sysErr);
    if (err == SSL_ERROR_ZERO_RETURN || err == SSL_ERROR_SYSCALL) return "unexpected EOF";
    return "tls failure";
  }

  struct FreeSSL {
    void operator()(SSL* s) const { SSL_free(s); }
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
  };

  asio::io_context ioc_;
  tcp::socket sock_;
  std::unique_ptr<SSL_CTX, FreeSSL> ctx_;
  std::unique_ptr<SSL, FreeSSL> tls_;
  std::mutex tlsMu_;
};

namespace {

// Shuts a connection down when set-up runs past its limit; disarmed by
// clear(). The blocked call then fails.
class SetupDeadline {
 public:
  SetupDeadline(int fd, std::chrono::milliseconds limit)
      : thread_([this, fd, limit](std::stop_token st) {
          std::unique_lock lock(mu_);
          if (!cv_.wait_for(lock, st, limit, [] { return false; }) && !st.stop_requested()) {
            expired_ = true;
            platform::shutdownSocket(fd);
          }
        }) {}
  ~SetupDeadline() { clear(); }
  // True when the limit had passed.
  bool clear() {
    if (thread_.joinable()) {
      thread_.request_stop();
      thread_.join();
    }
    std::lock_guard lock(mu_);
    return expired_;
  }

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  bool expired_ = false;
  std::jthread thread_;
};

bool noProxyMatches(const std::string& noProxy, const std::string& host, const std::string& port) {
  for (std::string_view piece : base::split(noProxy, ",")) {
    std::string entry = base::toLowerASCII(base::trimSpaceASCII(piece));
    if (entry.empty()) continue;
    if (entry == "*") return true;
    std::string entryPort;
    if (entry.front() == '[') {
      const auto close = entry.find(']');
      if (close != std::string::npos && close + 1 < entry.size() && entry[close + 1] == ':') {
        entryPort = entry.substr(close + 2);
      }
      entry = entry.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    } else if (const auto colon = entry.rfind(':'); colon != std::string::npos && entry.find(':') == colon) {
      entryPort = entry.substr(colon + 1);
      entry = entry.substr(0, colon);
    }
    if (!entryPort.empty() && entryPort != port) continue;
    if (entry.starts_with("*.")) entry = entry.substr(1);
    if (entry.front() == '.') {
      if (host.ends_with(entry)) return true;
    } else if (host == entry || host.ends_with("." + entry)) {
      return true;
    }
  }
  return false;
}

}  // namespace

ProxyForRequest proxyRuleFromValues(std::string httpsProxy, std::string noProxy) {
  httpsProxy = std::string(base::trimSpaceASCII(httpsProxy));
  return [httpsProxy, noProxy](const std::string& dialAddress) -> base::Result<std::optional<base::URL>> {
    if (httpsProxy.empty()) return std::optional<base::URL>();
    std::string host, port;
    if (!splitDialAddress(dialAddress, host, port)) port = "443";
    host = base::toLowerASCII(host);
    if (base::isLoopbackHost(host) || noProxyMatches(noProxy, host, port)) return std::optional<base::URL>();
    // A value without a scheme names an http proxy.
    auto parsed = base::parseURL(httpsProxy);
    if (!parsed || parsed->scheme.empty() || parsed->host.empty()) parsed = base::parseURL("http://" + httpsProxy);
    if (!parsed || parsed->host.empty()) return base::errorf("invalid proxy address %q", {httpsProxy});
    return std::optional<base::URL>(*parsed);
  };
}

ProxyForRequest environmentProxyRule() {
  static const ProxyForRequest rule = [] {
    auto get = [](const char* upper, const char* lower) {
      std::string v = platform::getenv(upper).value_or("");
      return v.empty() ? platform::getenv(lower).value_or("") : v;
    };
    return proxyRuleFromValues(get("HTTPS_PROXY", "https_proxy"), get("NO_PROXY", "no_proxy"));
  }();
  return rule;
}

base::Result<std::optional<base::URL>> Server::tunnelProxy(const std::string& dialAddress) {
  return (proxyForRequest ? proxyForRequest : environmentProxyRule())(dialAddress);
}

base::Result<std::shared_ptr<Server::Upstream>> Server::dialTunnel(const std::string& dialAddress) {
  auto proxy = tunnelProxy(dialAddress);
  if (!proxy) return proxy.error();
  if (*proxy) {
    const std::string scheme = base::toLowerASCII((*proxy)->scheme);
    if (scheme == "http" || scheme == "https") return dialViaHTTPProxy(**proxy, dialAddress);
    log(base::goSprintf("connector: unsupported proxy scheme %q for tunnel to %s; dialing direct",
                        {(*proxy)->scheme, dialAddress}));
  }
  auto conn = std::make_shared<Upstream>();
  if (base::Error e = conn->dial(dialAddress, kDialLimit)) return e;
  return conn;
}

base::Result<std::shared_ptr<Server::Upstream>> Server::dialViaHTTPProxy(const base::URL& proxy,
                                                                         const std::string& dialAddress) {
  std::string proxyAddress = proxy.host;
  if (proxy.port().empty()) {
    const std::string h = proxy.hostname();
    proxyAddress = (h.find(':') != std::string::npos ? "[" + h + "]" : h) + (proxy.scheme == "https" ? ":443" : ":80");
  }
  auto conn = std::make_shared<Upstream>();
  if (base::Error e = conn->dial(proxyAddress, kDialLimit)) return base::errorf("dial proxy %s: %w", {proxyAddress, e});
  SetupDeadline deadline(conn->fd(), proxySetupTimeout.count() > 0 ? proxySetupTimeout : std::chrono::seconds(10));
  auto timedOut = [&](base::Error e) { return deadline.clear() ? base::Error::New("i/o timeout") : e; };
  if (proxy.scheme == "https") {
    if (base::Error e = conn->startTLS(proxy.hostname())) {
      return base::errorf("TLS handshake with proxy %s: %w", {proxyAddress, timedOut(e)});
    }
  }
  std::string head = "CONNECT " + dialAddress + " HTTP/1.1\r\nHost: " + dialAddress + "\r\nUser-Agent: tollvane\r\n";
  if (proxy.hasUser) {
    head += "Proxy-Authorization: Basic " + base::base64Encode(proxy.user + ":" + proxy.password) + "\r\n";
  }
  head += "\r\n";
  if (base::Error e = conn->write(head))
    return base::errorf("send CONNECT to proxy %s: %w", {proxyAddress, timedOut(e)});

  std::string got;
  std::size_t end = std::string::npos;
  while ((end = got.find("\r\n\r\n")) == std::string::npos) {
    if (got.size() > kProxyHeadLimit) {
      return base::errorf("read CONNECT response from proxy %s: %w",
                          {proxyAddress, base::Error::New("header too long")});
    }
    char buf[4096];
    auto n = conn->read(buf, sizeof buf);
    if (!n || *n == 0) {
      base::Error e = n ? base::Error::New("unexpected EOF") : n.error();
      return base::errorf("read CONNECT response from proxy %s: %w", {proxyAddress, timedOut(e)});
    }
    got.append(buf, *n);
  }
  const std::string statusLine = got.substr(0, got.find("\r\n"));
  const auto sp = statusLine.find(' ');
  const std::string status =
      sp == std::string::npos ? "" : std::string(base::trimSpaceASCII(statusLine.substr(sp + 1)));
  if (!statusLine.starts_with("HTTP/1.") || status.size() < 3) {
    return base::errorf("read CONNECT response from proxy %s: %w",
                        {proxyAddress, base::errorf("malformed HTTP response %q", {statusLine})});
  }
  if (!status.starts_with("200")) {
    return base::errorf("proxy %s refused CONNECT to %s: %s", {proxyAddress, dialAddress, status});
  }
  if (const std::size_t extra = got.size() - (end + 4); extra > 0) {
    return base::errorf("proxy %s sent %d unexpected bytes after CONNECT", {proxyAddress, extra});
  }
  if (deadline.clear()) {
    return base::errorf("clear CONNECT setup deadline for proxy %s: %w",
                        {proxyAddress, base::Error::New("i/o timeout")});
  }
  return conn;
}

void Server::handleTunnel(server::ResponseWriter& w, const std::string& dialAddress) {
  auto dest = dialTunnel(dialAddress);
  if (!dest) {
    log(base::goSprintf("connector: tunnel dial to %s failed: %v", {dialAddress, dest.error()}));
    base::revproxy::plainError(w, 502, "connector direct tunnel failed");
    return;
  }
  server::Conn& client = w.hijack();
  trackConn(*dest, true);
  // Bytes the client sent along with its CONNECT are read first, so they
  // reach the destination ahead of anything later.
  (void)client.write("HTTP/1.1 200 Connection Established\r\n\r\n");
  pipeTunnel(client, **dest);
  trackConn(*dest, false);
}

void Server::pipeTunnel(server::Conn& client, Upstream& destination) {
  std::mutex mu;
  std::condition_variable cv;
  bool ended = false;
  auto signal = [&] {
    std::lock_guard lock(mu);
    ended = true;
    cv.notify_all();
  };
  // Copies one direction until its end or an error, then says so.
  auto copy = [&](auto& from, auto& to) {
    char buf[32 * 1024];
    for (;;) {
      auto n = from.read(buf, sizeof buf);
      if (!n || *n == 0 || to.write(std::string_view(buf, *n))) break;
    }
    signal();
  };
  std::thread up([&] { copy(client, destination); });
  std::thread down([&] { copy(destination, client); });
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return ended; });
  }
  // No half-close: the end of either direction ends the tunnel.
  client.close();
  destination.close();
  up.join();
  down.join();
}

base::Error Server::probe(std::chrono::milliseconds limit) const {
  Upstream conn;
  return conn.dial(address(), limit);
}

void Server::closeHijackedConnections() {
  std::lock_guard lock(connMu_);
  for (const auto& c : conns_) c->close();
  conns_.clear();
}

}  // namespace tollvane::connector
