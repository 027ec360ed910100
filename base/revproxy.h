// The loopback reverse proxy that every local proxy of the product shares: one
// upstream base URL, origin-form targets only, hop-by-hop headers (and every
// header named in Connection) dropped on both legs, request bodies handed
// through as one buffer, answers streamed as they arrive, an upstream that
// breaks off ending the client's connection abnormally, and a stop that
// abandons upstream calls still pending once its bound has passed.
//
// A proxy adds only its own rewriting, through three seams:
//   - a middleware in front of `ReverseProxy::handler()` answers its local
//     routes and rewrites the request's head and body in place;
//   - `ResponseHook` sees the upstream status and headers and may put a
//     `BodyFilter` over the body (restoring values, filtering event streams);
//   - `FailureHook` writes the proxy's own log line and error answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/http.h"
#include "base/result.h"
#include "base/server.h"

namespace tollvane::base::revproxy {

// A failed upstream call, as a log may name it: method, path (never the
// query) and upstream host, and an error whose text holds no query either.
struct Failure {
  std::string method;
  std::string path;
  std::string host;
  Error error;
};

// Rewrites an answer's body piece by piece: write() returns the bytes to send
// for a piece (possibly none, when it holds them back), finish() whatever is
// left once the body ended. An error ends the client's connection abnormally.
class BodyFilter {
 public:
  virtual ~BodyFilter() = default;
  virtual Result<std::string> write(std::string_view piece) = 0;
  virtual Result<std::string> finish() = 0;
};

// The upstream's answer before the client sees it; hop-by-hop headers are
// already gone.
struct Answer {
  int status = 0;
  http::Headers headers;
};

// May change the answer's status and headers, and return a filter for its
// body (none: the body passes byte for byte). With a filter, Content-Length
// is dropped and the body goes to the client chunked.
using ResponseHook = std::function<std::unique_ptr<BodyFilter>(const server::Request&, Answer&)>;
// Told about every failed upstream call. While `w.headerWritten()` is false
// it may answer the client (otherwise the core answers 502); afterwards the
// core ends the client's connection abnormally once the hook returns.
using FailureHook = std::function<void(const Failure&, server::ResponseWriter& w)>;
// Sends one upstream request (taking its body over) and returns once the
// answer's headers are in. Replaces the outbound client (own transports, tests).
using Sender = std::function<Result<std::unique_ptr<http::ResponseStream>>(const Context&, http::Request&&)>;
// Takes the next handler, returns the one to install in its place.
using Middleware = std::function<server::Handler(server::Handler next)>;

struct Config {
  // Base URL: scheme, host with optional port, optional path and query.
  std::string upstream;
  // The outbound client's settings, when no sender is given.
  http::ClientOptions client;
  Sender send;
  ResponseHook onResponse;
  FailureHook onFailure;
};

// True for a request target that is a path ("/" first): the only form a
// reverse proxy forwards. Absolute and authority forms, "*", and anything
// like "@host:port/…" that would change the upstream's authority are not.
bool isOriginForm(std::string_view target);

// The headers that belong to one connection and never pass a proxy: the
// fixed hop-by-hop names and every name listed in Connection.
void removeHopByHop(http::Headers& headers);

// The proxies' own error answers: the message and a line feed as plain text,
// not to be sniffed as anything else.
void plainError(server::ResponseWriter& w, int status, std::string_view message);

class ReverseProxy : public std::enable_shared_from_this<ReverseProxy> {
 public:
  // Fails with "parse upstream %q: <cause>" for an upstream that does not
  // parse or has no http(s) scheme or no host.
  static Result<std::shared_ptr<ReverseProxy>> New(Config cfg);
  ReverseProxy(const ReverseProxy&) = delete;
  ReverseProxy& operator=(const ReverseProxy&) = delete;

  // The forwarding handler. It may take the request's body over.
  server::Handler handler();
  // The upstream's host and port, as the Host header carries it.
  const std::string& upstreamHost() const { return host_; }
  // Cancels every upstream call in flight and every later one: their clients
  // get the failure hook's answer, or an abnormal end mid-answer.
  void abandon() { stop_.request_stop(); }

 private:
  explicit ReverseProxy(Config cfg) : cfg_(std::move(cfg)) {}
  void forward(server::Request& req, server::ResponseWriter& w);
  void fail(const server::Request& req, const std::string& sentURL, const Error& err, server::ResponseWriter& w);

  Config cfg_;
  std::string origin_;  // "http://host:port"
  std::string host_;
  std::string basePath_;   // escaped, without trailing "/"
  std::string baseQuery_;  // raw
  std::shared_ptr<http::Client> client_;
  std::stop_source stop_;
};

// A proxy served on a loopback listener. Targets that are not origin-form are
// answered 400 before `handler` (the proxy's routes and middleware around
// `proxy->handler()`) sees them.
class LoopbackProxy {
 public:
  static Result<std::unique_ptr<LoopbackProxy>> listen(server::Options options, std::shared_ptr<ReverseProxy> proxy,
                                                       server::Handler handler);
  ~LoopbackProxy() { stop(std::chrono::milliseconds(0)); }
  LoopbackProxy(const LoopbackProxy&) = delete;
  LoopbackProxy& operator=(const LoopbackProxy&) = delete;

  std::uint16_t port() const { return server_->port(); }
  // "http://127.0.0.1:<port>".
  std::string url() const { return server_->url(); }
  // Stops accepting and lets running requests finish for up to `limit`; then
  // abandons the upstream calls still pending and closes every connection.
  // Returns within the limit plus the time the handlers need to notice the
  // cancellation. Only the first call does anything.
  void stop(std::chrono::milliseconds limit);

 private:
  LoopbackProxy(std::unique_ptr<server::Server> server, std::shared_ptr<ReverseProxy> proxy)
      : server_(std::move(server)), proxy_(std::move(proxy)) {}
  std::unique_ptr<server::Server> server_;
  std::shared_ptr<ReverseProxy> proxy_;
  std::once_flag once_;
};

}  // namespace tollvane::base::revproxy
