// Blind tunnels: every CONNECT the connector does not intercept is piped to
// its destination byte for byte, directly or through the HTTP(S) proxy the
// environment names for HTTPS traffic.
#include <poll.h>
#include <sys/socket.h>

#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

#include "base/gofmt.h"
#include "base/platform/process.h"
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

}  // namespace

// One destination connection of a tunnel: plain TCP, or TLS to an https
// proxy. close() may come from another thread and unblocks its reads.
class Server::Upstream {
 public:
  Upstream() : sock_(ioc_) {}
  ~Upstream() {
    boost::system::error_code ec;
    sock_.close(ec);
  }
  base::Result<std::size_t> read(char* buf, std::size_t n) {
    boost::system::error_code ec;
    std::size_t k = 0;
    if (tls_) {
      // One TLS session is never used by two threads at once: the reader
      // waits for bytes without the lock and reads a record with it.
      if (SSL_pending(tls_->native_handle()) == 0) {
        pollfd p{.fd = sock_.native_handle(), .events = POLLIN, .revents = 0};
        while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
      }
      std::lock_guard lock(tlsMu_);
      k = tls_->read_some(asio::buffer(buf, n), ec);
    } else {
      k = sock_.read_some(asio::buffer(buf, n), ec);
    }
    if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) return std::size_t{0};
    if (ec) return base::Error::New("read: " + ec.message());
    return k;
  }
  base::Error write(std::string_view data) {
    boost::system::error_code ec;
    if (tls_) {
      std::lock_guard lock(tlsMu_);
      asio::write(*tls_, asio::buffer(data.data(), data.size()), ec);
    } else {
      asio::write(sock_, asio::buffer(data.data(), data.size()), ec);
    }
    if (ec) return base::Error::New("write: " + ec.message());
    return {};
  }
  void close() { ::shutdown(sock_.native_handle(), SHUT_RDWR); }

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
    ssl_.emplace(asio::ssl::context::tls_client);
    ssl_->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                      asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
    boost::system::error_code ec;
    ssl_->set_default_verify_paths(ec);
    ssl_->set_verify_mode(asio::ssl::verify_peer);
    tls_.emplace(sock_, *ssl_);
    tls_->set_verify_callback(asio::ssl::host_name_verification(serverName));
    SSL_set_tlsext_host_name(tls_->native_handle(), serverName.c_str());
    tls_->handshake(asio::ssl::stream_base::client, ec);
    if (ec) return base::Error::New(ec.message());
    return {};
  }

  int fd() { return sock_.native_handle(); }

 private:
  asio::io_context ioc_;
  tcp::socket sock_;
  std::optional<asio::ssl::context> ssl_;
  std::optional<asio::ssl::stream<tcp::socket&>> tls_;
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
            ::shutdown(fd, SHUT_RDWR);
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
  std::string_view rest = noProxy;
  while (!rest.empty()) {
    const std::size_t comma = std::min(rest.find(','), rest.size());
    std::string entry = base::toLowerASCII(base::trimSpaceASCII(rest.substr(0, comma)));
    rest.remove_prefix(std::min(comma + 1, rest.size()));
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
