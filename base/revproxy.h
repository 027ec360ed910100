// The loopback reverse proxy that every local proxy of the product shares: one
// upstream base URL, origin-form targets only, hop-by-hop headers (and every
// header named in Connection) dropped on both legs, request bodies handed
// through as one buffer, answers streamed as they arrive, an upstream that
// breaks off ending the client's connection abnormally, and a stop that
// abandons upstream calls still pending once its bound has passed.
//
// The core owns the whole life of a proxy (`LoopbackProxy`): it listens on
// loopback only, caps concurrent connections, puts deadlines on request heads
// and bodies, charges bodies to a bounded budget, holds the upstream client
// and stops within its bound. A proxy is a configuration of it, and adds only
// its own rewriting, through these seams:
//   - a middleware in front of `ReverseProxy::handler()` answers its local
//     routes and rewrites the request's head and body in place;
//   - `BeginHook` makes the proxy's own state of one request (`CallState`),
//     which every later hook of that request is handed in its `Call`;
//   - `Sender` replaces or wraps the upstream call;
//   - `ResponseHook` sees the upstream status and headers and may put
//     `BodyFilter`s over the body, which the core chains in order;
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
#include <vector>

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
// left once the body ended. An error goes to the failure hook and ends the
// client's connection abnormally.
class BodyFilter {
 public:
  virtual ~BodyFilter() = default;
  virtual Result<std::string> write(std::string_view piece) = 0;
  virtual Result<std::string> finish() = 0;
  // What write() gives for a piece, told as the stretches to send in order,
  // each a view of the piece itself or of bytes the filter keeps until its
  // next call: a filter that passes most of an answer as it came spares the
  // copy. By default, the one stretch write() gives.
  virtual Error writeParts(std::string_view piece, std::vector<std::string_view>& parts);
  // A filter that gives nothing before the body ended (it holds the answer
  // whole): the status and headers then wait for its first bytes, so that
  // its failure can still be answered with an error of its own instead of
  // a cut answer.
  virtual bool holdsWhole() const { return false; }

 private:
  std::string given_;  // what the default writeParts() got from write()
};

// The upstream's answer before the client sees it; hop-by-hop headers are
// already gone.
struct Answer {
  int status = 0;
  http::Headers headers;
  // The upstream named "close" in its Connection header: it ends its
  // connection after this answer.
  bool upstreamCloses = false;
  // What the body passes through on its way to the client, in this order
  // (none: byte for byte). With any, Content-Length is dropped and the body
  // goes to the client chunked.
  std::vector<std::unique_ptr<BodyFilter>> filters;
};

// A proxy's own state of one request; it lives until the request is done.
class CallState {
 public:
  virtual ~CallState() = default;
};

// One forwarded request as its hooks see it.
struct Call {
  const server::Request& request;
  // Made by the begin hook; none without one.
  std::unique_ptr<CallState> state;
  // The core's upstream client.
  const http::Client& client;

  template <class T>
  T& stateAs() const {
    return static_cast<T&>(*state);
  }
};

// Makes the proxy's state of a request before it goes upstream.
using BeginHook = std::function<std::unique_ptr<CallState>(server::Request&)>;
// May change the answer's status and headers, and add filters for its body.
using ResponseHook = std::function<void(Call&, Answer&)>;
// Told about every failed upstream call, and about a filter's failure. While
// `w.headerWritten()` is false it may answer the client (otherwise the core
// answers 502); afterwards the core ends the client's connection abnormally
// once the hook returns.
using FailureHook = std::function<void(const Failure&, server::ResponseWriter& w, Call&)>;
// Sends one upstream request (taking its body over) and returns once the
// answer's headers are in: through `call.client`, or a transport of its own
// (tests). The context carries the core's cancellation.
using Sender = std::function<Result<std::unique_ptr<http::ResponseStream>>(const Context&, http::Request&&, Call&)>;
// Takes the next handler, returns the one to install in its place.
using Middleware = std::function<server::Handler(server::Handler next)>;

struct Config {
  // Base URL: scheme, host with optional port, optional path and query.
  std::string upstream;
  // The settings of the core's outbound client.
  http::ClientOptions client;
  BeginHook begin;
  Sender send;
  ResponseHook onResponse;
  FailureHook onFailure;
};

// The filters as one, in this order (none for an empty list).
std::unique_ptr<BodyFilter> chainFilters(std::vector<std::unique_ptr<BodyFilter>> filters);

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
  const http::Client& client() const { return *client_; }
  // Cancels every upstream call in flight and every later one: their clients
  // get the failure hook's answer, or an abnormal end mid-answer.
  void abandon() { stop_.request_stop(); }

 private:
  explicit ReverseProxy(Config cfg) : cfg_(std::move(cfg)) {}
  void forward(server::Request& req, server::ResponseWriter& w);
  void fail(Call& call, const std::string& sentURL, const Error& err, server::ResponseWriter& w);

  // The buffers answers are read into, kept for the next requests when
  // theirs are done: one this large, freed, goes back to the system and is
  // faulted in again by the next request that takes one.
  class Pieces {
   public:
    // One request's piece, given back when the request is done.
    class Lease {
     public:
      Lease(Pieces& pieces, std::unique_ptr<char[]> buf) : pieces_(pieces), buf_(std::move(buf)) {}
      ~Lease() { pieces_.give(std::move(buf_)); }
      Lease(const Lease&) = delete;
      Lease& operator=(const Lease&) = delete;
      char* data() const { return buf_.get(); }

     private:
      Pieces& pieces_;
      std::unique_ptr<char[]> buf_;
    };
    Lease take();

   private:
    void give(std::unique_ptr<char[]> buf);
    std::mutex mu_;
    std::vector<std::unique_ptr<char[]>> idle_;
  };

  Config cfg_;
  std::string origin_;  // "http://host:port"
  std::string host_;
  std::string basePath_;   // escaped, without trailing "/"
  std::string baseQuery_;  // raw
  std::shared_ptr<http::Client> client_;
  std::stop_source stop_;
  Pieces pieces_;
};

// How a proxy listens. Limits left at zero (and a missing budget) get the
// core's defaults below, so every proxy has them. A proxy at its connection
// cap answers a new connection at once (503) rather than leave it in the
// listen queue; `server.servedAtCap` names its cheap routes answered even
// then.
struct ListenOptions {
  server::Options server;
  // Lets the proxy listen on an address that is not loopback.
  bool allowNonLoopback = false;
  // Targets that are not a path are answered 400 before the handler sees
  // them; off for a proxy that takes CONNECTs.
  bool pathsOnly = true;
  // Runs after the proxy's own abandon when a stop's bound has passed: it
  // must make whatever else the handlers wait for return (tunnels, other
  // forwarders).
  std::function<void()> abandon;
};

// The core's limits for a proxy that sets none.
inline constexpr std::chrono::seconds kDefaultHeadTimeout{30};
inline constexpr std::chrono::seconds kDefaultBodyTimeout{60};
// A body that sends nothing for this long is cut off.
inline constexpr std::chrono::seconds kDefaultBodyIdleTimeout{10};
// A large body waits this long for room in the budget while others are read
// and forwarded: it costs a connection and a thread meanwhile, not memory.
inline constexpr std::chrono::seconds kDefaultBodyBudgetWait{180};
inline constexpr std::size_t kDefaultMaxConnections = 256;
// The connection cap when the process may hold `descriptors` open at once:
// kDefaultMaxConnections, or fewer where the descriptors would run out first.
// A connection served holds up to four (its own, the upstream's, and the two
// ends of its transfer's wake-up), one answered at the cap holds one, and
// the process keeps some for its own files. The core raises the process's
// soft limit to its hard limit first.
std::size_t connectionCapFor(std::size_t descriptors);
// Bytes of request bodies the proxies of one process buffer at once.
inline constexpr std::size_t kDefaultBodyBudgetBytes = 256u << 20;
// The budget every proxy of the process shares unless given its own.
std::shared_ptr<server::BodyBudget> processBodyBudget();

// A proxy served on a loopback listener, with the proxy's routes and
// middleware around `proxy->handler()` as `handler`.
class LoopbackProxy {
 public:
  static Result<std::unique_ptr<LoopbackProxy>> listen(ListenOptions options, std::shared_ptr<ReverseProxy> proxy,
                                                       server::Handler handler);
  ~LoopbackProxy() { stop(std::chrono::milliseconds(0)); }
  LoopbackProxy(const LoopbackProxy&) = delete;
  LoopbackProxy& operator=(const LoopbackProxy&) = delete;

  std::uint16_t port() const { return server_->port(); }
  const std::string& host() const { return server_->host(); }
  // "http://127.0.0.1:<port>".
  std::string url() const { return server_->url(); }
  // Stops accepting and lets running requests finish for up to `limit`; then
  // abandons the upstream calls still pending and closes every connection.
  // Returns within the limit plus the time the handlers need to notice the
  // cancellation. Only the first call does anything; true when every request
  // finished in time.
  bool stop(std::chrono::milliseconds limit);

 private:
  LoopbackProxy(std::unique_ptr<server::Server> server, std::shared_ptr<ReverseProxy> proxy,
                std::function<void()> abandon)
      : server_(std::move(server)), proxy_(std::move(proxy)), abandon_(std::move(abandon)) {}
  std::unique_ptr<server::Server> server_;
  std::shared_ptr<ReverseProxy> proxy_;
  std::function<void()> abandon_;
  std::once_flag once_;
  bool finished_ = true;
};

// True for an IP address text in 127.0.0.0/8 or ::1 (IPv4-mapped forms
// included). Host names, "localhost" too, are not.
bool isLoopbackIP(std::string_view host);

}  // namespace tollvane::base::revproxy
