// Loopback HTTP(S) servers shared by every local server of the product (fake
// services in tests, reverse proxies, CONNECT tunnels, OAuth callbacks).
// Boost.Beast underneath; one thread per connection, so handlers may block
// and stream their replies (event streams, tunnels).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http.h"
#include "base/platform/socket_owner.h"
#include "base/result.h"

namespace tollvane::base::server {

struct Request {
  std::string method;
  std::string target;  // as received: path and query (or host:port for CONNECT)
  std::string path;    // target without the query
  std::string query;   // raw, without "?"
  http::Headers headers;
  std::string body;
  std::string remoteAddr;  // "127.0.0.1:54321"
  bool tls = false;
  int version = 11;  // the request line's HTTP version: 10 or 11
};

class ResponseWriter;
// The request is the handler's own: a proxy may take its body over or rewrite
// it in place instead of copying it.
using Handler = std::function<void(Request&, ResponseWriter&)>;

// A certificate chain (leaf first) and its private key, both PEM.
struct TLSIdentity {
  std::string certChainPEM;
  std::string keyPEM;
};
// Picks the certificate for the host name a TLS client asks for (its SNI).
using IdentityForName = std::function<Result<TLSIdentity>(const std::string& serverName)>;

// A raw connection taken over from the server (CONNECT tunnels, upgrades).
// Bytes the server had read ahead come first. Valid until the handler returns.
class Conn {
 public:
  virtual ~Conn() = default;
  virtual Result<std::size_t> read(char* buf, std::size_t n) = 0;  // 0 at end of stream
  virtual Error write(std::string_view data) = 0;
  // How many bytes the server had read ahead of the request (what read()
  // gives first).
  virtual std::size_t buffered() const = 0;
  // Ends the sending direction (the peer reads the end of the stream).
  virtual void closeWrite() = 0;
  virtual void close() = 0;
  // Serves HTTP requests on this connection with `handler` until the peer
  // closes it (a CONNECT that is answered locally). Blocking.
  virtual Error serveHTTP(const Handler& handler) = 0;
  // The same behind a TLS server handshake whose certificate `identity` picks
  // by the client's SNI (`fallbackName` when it sends none): the intercepting
  // proxy. Requests carry tls = true. Only on plain connections.
  virtual Error serveTLS(const IdentityForName& identity, const std::string& fallbackName, const Handler& handler) = 0;
};

class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;
  // Headers of the reply; changes after writeHeader() have no effect.
  virtual http::Headers& headers() = 0;
  // Sends the status line and headers. Without a Content-Length header the
  // body is sent chunked. Only the first call counts.
  virtual Error writeHeader(int status) = 0;
  // Sends body bytes at once (writeHeader(200) first when not yet done).
  virtual Error write(std::string_view data) = 0;
  // Sends these stretches of body bytes in order, at once, as write() sends
  // them joined.
  virtual Error writeParts(const std::vector<std::string_view>& parts);
  // What writeHeader(status) (when the head has not gone yet) and then
  // writeParts(parts) send, and with `last` the end of the body after them
  // (a chunked body's final chunk), in one write where the writer can: a
  // small answer then reaches its client in one piece instead of three.
  // Nothing is written after a last write.
  virtual Error writeGathered(int status, const std::vector<std::string_view>& parts, bool last);
  // Takes over the connection; the server sends nothing more on it and
  // closes it after the handler returns.
  virtual Conn& hijack() = 0;
  virtual bool headerWritten() const = 0;
  // Ends the reply abnormally: no final chunk, no completion of a declared
  // length, the connection closed. For a relayed answer that broke off, so the
  // client never takes a cut answer for a whole one.
  virtual void abort() = 0;
};

struct TLSConfig {
  // PEM files of the certificate chain (leaf first) and of its private key.
  std::string certFile;
  std::string keyFile;
};

// The request-body bytes a set of connections may hold at once. A body is
// charged before it is read and released once its handler returned, so many
// concurrent large bodies wait for one another instead of growing memory
// without bound. One budget may serve several servers.
class BodyBudget {
 public:
  explicit BodyBudget(std::size_t bytes) : capacity_(bytes) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  std::size_t capacity() const { return capacity_; }
  std::size_t inUse() const;
  // Takes n bytes, waiting until `deadline` for others to be released (or
  // until `giveUp` says to stop). False when they did not come in time, and at
  // once for more than the whole capacity.
  bool acquire(std::size_t n, std::chrono::steady_clock::time_point deadline, const std::function<bool()>& giveUp = {});
  void release(std::size_t n);

 private:
  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable freed_;
  std::size_t used_ = 0;
};

// The most connections accepted together and asked about in one call of
// Options::admit.
inline constexpr std::size_t kAdmitBatch = 256;

struct Options {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;  // 0: chosen by the system
  std::optional<TLSConfig> tls;
  std::size_t maxBodyBytes = 64u * 1024u * 1024u;  // larger bodies get 413
  // The plain-text answer (without its line feed) of that 413.
  std::string bodyTooLargeText = "request body too large";
  // The whole head as it comes (request line, headers and the blank line
  // after them); a larger one gets 431.
  std::size_t maxHeaderBytes = 1u * 1024u * 1024u;
  // Time a connection gets to deliver a request's headers, counted from the
  // moment the server waits for the request (so an idle keep-alive
  // connection is bounded too; a TLS handshake as well). A connection that
  // misses it is closed without an answer. Zero: no limit.
  std::chrono::milliseconds readHeaderTimeout{0};
  // Time a request's body gets to arrive, counted from the end of its
  // headers, or from the moment its declared length found room in the body
  // budget. A connection that misses it is closed without an answer. Zero: no
  // limit.
  std::chrono::milliseconds readBodyTimeout{0};
  // Time a request's body may go without a byte arriving: a client that sends
  // part of its body and stops is cut off this long after its last byte,
  // without an answer. Zero: no limit.
  std::chrono::milliseconds readBodyIdleTimeout{0};
  // Which connections to serve at all, asked as soon as they are accepted,
  // before they take one of the places below or a thread: each by its two
  // ends (`peer` its other end, `self` the server's), answered in order. The
  // connections already waiting when one is accepted are accepted with it
  // (as many as there are places for, at most kAdmitBatch) and asked about
  // in the same call, so that a check that costs the same for one
  // connection as for many (a read of the system's socket tables) is paid
  // once for them all. A connection it refuses (and one whose ends cannot
  // be read, or that it gives no answer for) is closed at once, without an
  // answer, so that any number of them cannot hold the server's places for
  // their head deadline; it is reset, so that the other end, kept open,
  // leaves no socket behind in the system's tables either. Asked on the
  // accepting thread, one call after another, so it must be quick. Unset:
  // every connection is served.
  std::function<std::vector<bool>(const std::vector<platform::TcpConnection>& connections)> admit;
  // Connections served at once. Zero: no cap. At the cap further ones wait
  // in the listen queue until one closes, or, with `refuseAtCap`, are
  // answered at once: 503 "server busy: too many connections", and closed.
  std::size_t maxConnections = 0;
  bool refuseAtCap = false;
  // With `refuseAtCap`: requests without a body that are answered even at
  // the cap (a health check, a status page), by the handler on the server's
  // own thread, so they must be quick. A connection at the cap gets a moment
  // to send its head for this.
  std::function<bool(const Request&)> servedAtCap;
  // Where request bodies are charged; none: no bound beyond maxBodyBytes. A
  // body larger than the whole budget gets 413, and one that finds no room
  // within `bodyBudgetWait` gets 503. A body of unknown length is charged as
  // it grows, within its body deadline.
  std::shared_ptr<BodyBudget> bodyBudget;
  // How long a body waits for room in the budget; zero: as long as its body
  // deadline, or 30 s without one.
  std::chrono::milliseconds bodyBudgetWait{0};
  // How a request the server refuses before any handler sees it is
  // answered: `status` is 400 (malformed), 413 (body too large), 431 (head
  // too large) or 503 (no room in the body budget). The connection closes
  // after the reply. Unset: a short plain-text reply. A server that speaks
  // to one client of its own sets the exact replies that client expects.
  std::function<void(int status, ResponseWriter&)> refusal;
};

class Server {
 public:
  // Binds, listens and starts serving in the background.
  static Result<std::unique_ptr<Server>> listen(Options options, Handler handler);
  ~Server();  // shutdown()
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const;
  const std::string& host() const;
  // "http://127.0.0.1:<port>" or "https://…".
  std::string url() const;
  // Stops accepting, closes every open connection and waits for the handlers.
  void shutdown();
  // Stops accepting and closes idle connections at once, lets the requests
  // in flight finish (their connections close after the reply) for up to
  // `limit`, then closes whatever is still open as shutdown() does. True when
  // every request finished in time. When they did not, `abandon` runs before
  // the connections are closed: it must make the handlers still running
  // return (cancel what they wait for), since the stop waits for them.
  bool shutdownGracefully(std::chrono::milliseconds limit, const std::function<void()>& abandon = {});

  struct Impl;

 private:
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Whether a TCP connection to the IP address and port succeeds within the
// limit (something listens there).
bool canConnect(const std::string& ip, std::uint16_t port, std::chrono::milliseconds limit);

}  // namespace tollvane::base::server
