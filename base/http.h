// The one outbound HTTP(S) client of the product, on libcurl: the system trust
// store, TLS 1.2 or later, proxies from the standard environment variables,
// connections reused across requests and clients, redirects (http and https
// only), an optional in-memory cookie jar, and a hook that sees every verified
// TLS chain (the pin report). Bodies can be read whole (with a cap) or
// incrementally (event streams).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/result.h"

namespace tollvane::base::http {

// The transport could not resolve the request's host name (the resolver
// reported "host not found"). Wrapped inside the transport error.
extern const Sentinel ErrHostNotFound;
// The request ran past its time-out.
extern const Sentinel ErrTimeout;
// Nothing listens at the host's port (the host refused the connection).
extern const Sentinel ErrConnectionRefused;
// The connection could not be made for another reason (no route, network
// unreachable).
extern const Sentinel ErrCouldNotConnect;
// The TLS handshake failed: the certificate was not accepted, or the peer
// does not speak TLS as asked.
extern const Sentinel ErrTLS;
// The connection ended before a whole answer came: nothing was answered,
// or the body was cut short.
extern const Sentinel ErrConnectionLost;
// A body that was read whole ran past its cap: "http: body exceeds limit".
extern const Sentinel ErrBodyTooLarge;
// A line of an incrementally read body ran past its cap: "http: line too long".
extern const Sentinel ErrLineTooLong;

// Header fields in order; names compare without regard to letter case.
class Headers {
 public:
  using Item = std::pair<std::string, std::string>;

  // Replaces every field of that name by one with this value.
  void set(std::string_view name, std::string value);
  void add(std::string_view name, std::string value);
  void del(std::string_view name);
  // The first value of that name, or "" when there is none.
  std::string get(std::string_view name) const;
  bool has(std::string_view name) const;
  std::vector<std::string> values(std::string_view name) const;
  const std::vector<Item>& items() const { return items_; }
  bool empty() const { return items_.empty(); }

 private:
  std::vector<Item> items_;
};

// Case-insensitive ASCII comparison of header names.
bool headerNameEqual(std::string_view a, std::string_view b);

struct Request {
  Request() = default;
  Request(std::string method, std::string url, std::optional<std::string> body = std::nullopt)
      : method(std::move(method)), url(std::move(url)), body(std::move(body)) {}

  std::string method = "GET";
  std::string url;
  Headers headers;
  // The body bytes, when the request has one. Held whole, so a request can
  // always be sent again with a fresh copy of its body.
  std::optional<std::string> body;
  // Overrides the client's total time-out for this request: 0 keeps the
  // client's, a negative value means none (long-lived event streams).
  std::chrono::milliseconds timeout{0};
  // A reply expected to be small (an API call's JSON answer) is received in
  // 16 KiB pieces through a buffer taken from the heap; others in 128 KiB
  // pieces, fewer reads for a stream or a download, through a buffer mapped
  // and unmapped for each transfer. Either way the whole reply arrives.
  bool smallReply = false;
};

struct Response {
  int status = 0;
  Headers headers;
  std::string body;
  std::string url;  // the effective URL after redirects
};

// The state the verification hook sees: the server name sent in the TLS
// handshake (the request's host) and the chain that passed the normal
// verification, leaf first, each certificate DER-encoded.
struct VerifiedConnection {
  std::string serverName;
  std::vector<std::string> chainDER;
};
// Runs after the normal chain and host-name verification succeeded. An error
// fails the handshake; a report-only hook always returns no error.
using VerifyHook = std::function<Error(const VerifiedConnection&)>;

struct ClientOptions {
  // Total time per request (connection, headers and body); 0 means none.
  std::chrono::milliseconds timeout{0};
  std::chrono::milliseconds connectTimeout{0};
  bool followRedirects = true;
  int maxRedirects = 10;
  // Decides each redirect before it is followed, given the URL it points to
  // and the URLs already requested in this chain (the first request's URL
  // first). An error refuses the redirect and fails the request with it.
  std::function<Error(const std::string& next, const std::vector<std::string>& requested)> redirectPolicy;
  // Gives the client its own in-memory cookie jar.
  bool cookieJar = false;
  VerifyHook verify;
  // Trust anchors (PEM file) used instead of the system store; for tests and
  // for the product's own local certificate authorities.
  std::string caFile;
  // curl CONNECT_TO entries "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT": the
  // request keeps its URL, host header and TLS name, but connects elsewhere.
  std::vector<std::string> connectTo;
  // An explicit proxy URL; empty means the standard proxy environment variables.
  std::string proxy;
  // Disables every proxy, including those from the environment.
  bool noProxy = false;
};

// A response whose body is read as it arrives. Not thread-safe; the stream
// ends the transfer when it is closed or destroyed.
class ResponseStream {
 public:
  virtual ~ResponseStream() = default;
  virtual int status() const = 0;
  virtual const Headers& headers() const = 0;
  virtual const std::string& url() const = 0;
  // Reads up to n bytes; 0 at the end of the body. Transport failures and
  // the end of the context give an error.
  virtual Result<std::size_t> read(char* buf, std::size_t n) = 0;
  // Reads at most max bytes of what is left (fewer at the end of the body).
  Result<std::string> readUpTo(std::size_t max);
  // Reads one line ending in "\n" (kept) or the rest of the body at its end;
  // "" at the end. A line longer than maxLen gives ErrLineTooLong.
  Result<std::string> readLine(std::size_t maxLen);
  // Ends the transfer early; further reads give 0.
  virtual void close() = 0;

 protected:
  std::string pending_;  // bytes read ahead by readLine
};

class Client {
 public:
  explicit Client(ClientOptions options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const ClientOptions& options() const;

  // Sends the request and returns once the final response's headers arrived;
  // the body is left to the stream. Every status counts as a response.
  Result<std::unique_ptr<ResponseStream>> open(const Context& ctx, const Request& req) const;
  // The same, taking the request's body over instead of copying it (a proxy
  // hands a large body through once).
  Result<std::unique_ptr<ResponseStream>> open(const Context& ctx, Request&& req) const;
  // Sends the request and reads the whole body; more than maxBody bytes give
  // ErrBodyTooLarge (inside "read body: ...").
  Result<Response> send(const Context& ctx, const Request& req, std::size_t maxBody) const;

  // A client with the same options and its own fresh cookie jar.
  std::shared_ptr<Client> withCookieJar() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tollvane::base::http
