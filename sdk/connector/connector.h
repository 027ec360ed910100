// The intercepting connector: a loopback HTTPS proxy (CONNECT only) that an
// AI coding tool is given as its HTTPS_PROXY. CONNECTs to a host of the route
// registry are answered by the connector itself: it completes the TLS
// handshake with a leaf certificate it mints for that host under its own
// in-memory certificate authority, reads the tool's requests in clear and
// relays, passes on or blocks each one as the registry decides. Every other
// destination gets a blind tunnel, direct or through the environment's HTTPS
// proxy. The connector writes no files; the authority lives only in memory.
//
// Only the launch that started the connector may use it: every CONNECT must
// carry the launch's proxy credential (Basic, from the HTTPS_PROXY URL given
// to the tool). A CONNECT without any credential is challenged (407), one with
// another credential gets the block answer, and the refusal is logged.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "base/crypto.h"
#include "base/http.h"
#include "base/result.h"
#include "base/revproxy.h"
#include "base/server.h"
#include "base/url.h"
#include "sdk/connector/registry.h"

namespace tollvane::connector {

using Logger = std::function<void(const std::string& line)>;

// The upstream proxy for a tunnel to a dial address ("host:port"), or none.
using ProxyForRequest = std::function<base::Result<std::optional<base::URL>>(const std::string& dialAddress)>;

// The standard rule for HTTPS requests from these values: `httpsProxy` names
// the proxy (an http proxy when it has no scheme), `noProxy` lists excluded
// destinations ("*", host names that also cover their sub-domains,
// ".domain", IP addresses, optionally with ":port"), loopback destinations
// never use a proxy.
ProxyForRequest proxyRuleFromValues(std::string httpsProxy, std::string noProxy);
// The same from the process environment (HTTPS_PROXY or https_proxy,
// NO_PROXY or no_proxy), read once per process.
ProxyForRequest environmentProxyRule();

// The text of the block answer.
inline constexpr std::string_view kBlockedText = "connector blocked a model API route that is not on its allowlist\n";
// The challenge a CONNECT without any proxy credential gets with its 407.
inline constexpr std::string_view kProxyChallenge = "Basic realm=\"tollvane connector\"";

struct Options {
  std::string upstream;          // where relayed requests go
  std::string relayDestination;  // the relay itself (only checked)
  std::string token;             // the relay key, sent as bearer credential
  std::optional<Registry> registry;
  // The outbound client's settings; none: the default client (environment
  // proxies, system trust store).
  std::optional<base::http::ClientOptions> transport;
  Logger logger;  // none: lines are dropped
  // "user:password" every CONNECT must present as Basic proxy credentials;
  // empty: no check.
  std::string proxyCredential;
};

class Server : public std::enable_shared_from_this<Server> {
 public:
  static base::Result<std::shared_ptr<Server>> New(Options options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on a loopback address and serves in the background. Fails with
  // "connector refuses non-loopback listener <address>" for any other.
  base::Error Serve(const std::string& host = "127.0.0.1", std::uint16_t port = 0);
  // "127.0.0.1:<port>" once serving.
  std::string address() const;
  // Whether the listener accepts a TCP connection within `limit`.
  base::Error probe(std::chrono::milliseconds limit) const;
  // Stops accepting, lets requests in their handlers finish for up to 2 s,
  // then cancels upstream calls and closes every taken-over connection. Only
  // the first call does anything; later ones return once it has finished.
  void Shutdown();
  // The authority's certificate as one PEM block (no key).
  const std::string& CACertificatePEM() const { return ca_.certPEM; }

  // The proxy rule of blind tunnels and their set-up limit through a proxy.
  ProxyForRequest proxyForRequest;
  std::chrono::milliseconds proxySetupTimeout{10000};

  // Sends one request upstream; replaces the outbound client (tests,
  // benchmarks).
  std::function<base::Result<std::unique_ptr<base::http::ResponseStream>>(const base::Context&, base::http::Request&&)>
      send;

 private:
  explicit Server(Options options) : opt_(std::move(options)) {}
  class Upstream;

  void log(const std::string& line) const;
  void handleProxy(base::server::Request& req, base::server::ResponseWriter& w);
  enum class Credential { Missing, Wrong, Good };
  Credential launchCredential(const base::server::Request& req) const;
  void handleIntercept(base::server::ResponseWriter& w, const std::string& host);
  base::Result<base::server::TLSIdentity> certificateForHost(const std::string& host);
  void serveIntercepted(const std::string& host, base::server::Request& req, base::server::ResponseWriter& w);
  void roundTrip(base::server::Request& req, base::server::ResponseWriter& w, const std::string& host,
                 const Action& action);
  std::shared_ptr<base::revproxy::ReverseProxy> forwarderFor(const std::string& host, const Action& action);

  void handleTunnel(base::server::ResponseWriter& w, const std::string& dialAddress);
  base::Result<std::shared_ptr<Upstream>> dialTunnel(const std::string& dialAddress);
  base::Result<std::optional<base::URL>> tunnelProxy(const std::string& dialAddress);
  base::Result<std::shared_ptr<Upstream>> dialViaHTTPProxy(const base::URL& proxy, const std::string& dialAddress);
  void pipeTunnel(base::server::Conn& client, Upstream& destination);
  void trackConn(const std::shared_ptr<Upstream>& conn, bool add);
  void closeHijackedConnections();
  // Cancels every upstream call and closes every taken-over connection.
  void abandonAll();

  Options opt_;
  base::URL upstream_;
  base::ECCertificate ca_;
  std::shared_ptr<base::http::Client> client_;

  std::mutex certMu_;
  std::map<std::string, base::server::TLSIdentity> certs_;

  std::mutex connMu_;
  std::set<std::shared_ptr<Upstream>> conns_;

  std::mutex forwardMu_;
  std::map<std::string, std::shared_ptr<base::revproxy::ReverseProxy>> forwarders_;
  bool stopping_ = false;  // under forwardMu_

  std::unique_ptr<base::revproxy::LoopbackProxy> http_;
  std::once_flag shutdownOnce_;
};

// Where a CONNECT goes.
struct Destination {
  std::string host;         // normalised host name
  std::string dialAddress;  // host:port
};
// The CONNECT target ("host:port", or a host alone for port 443; the Host
// header when the target is empty). Brackets only around a whole IPv6
// address.
base::Result<Destination> connectDestination(const base::server::Request& req);

// Writes a plain-text answer that ends its connection.
void writeSyntheticResponse(base::server::ResponseWriter& w, int status, std::string_view body);

}  // namespace tollvane::connector
