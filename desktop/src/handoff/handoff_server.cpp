#include "desktop/src/handoff/handoff_server.h"

#include <vector>

#include "base/crypto.h"
#include "base/gofmt.h"
#include "base/http.h"
#include "base/strings.h"
#include "base/url_web.h"
#include "desktop/src/targets/desktop_config/client_files.h"

namespace tollvane::desktop::handoff {

namespace {

using base::tcp::Stream;

constexpr std::string_view k400 = "400 Bad Request";
constexpr std::string_view k403 = "403 Forbidden";
constexpr std::string_view k404 = "404 Not Found";
constexpr std::string_view k409 = "409 Conflict";
constexpr std::string_view k431 = "431 Request Header Fields Too Large";
constexpr std::string_view k500 = "500 Internal Server Error";
constexpr std::string_view k204 = "204 No Content";

// How the accept loop waits between looks at a cancel.
constexpr std::chrono::milliseconds kCancelPoll{50};

struct HandoffRequest {
  std::string method, path, nonce, host;
};

// The request, or the status text of the refusal; `timedOut` when the
// connection's time ran out before a head came.
struct Parsed {
  std::optional<HandoffRequest> request;
  std::string_view refusal;
  bool timedOut = false;
};

std::vector<std::string_view> splitAll(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (auto at = s.find(sep); at != std::string_view::npos; at = s.find(sep, start)) {
    out.push_back(s.substr(start, at - start));
    start = at + sep.size();
  }
  out.push_back(s.substr(start));
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// application/x-www-form-urlencoded decoding of one name or value: "+" is a
// space, "%XX" a byte; a "%" without two hex digits stays as it is.
std::string formDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The name/value pairs of a query; empty sequences between "&" are skipped.
std::vector<std::pair<std::string, std::string>> formPairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (auto seq : splitAll(query, "&")) {
    if (seq.empty()) continue;
    auto eq = seq.find('=');
    auto name = seq.substr(0, eq);
    auto value = eq == std::string_view::npos ? std::string_view() : seq.substr(eq + 1);
    pairs.emplace_back(formDecode(name), formDecode(value));
  }
  return pairs;
}

// An optional "+" and at least one decimal digit; whether the number is 0.
std::optional<bool> contentLengthIsZero(std::string_view v) {
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  bool zero = true;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    if (c != '0') zero = false;
  }
  return zero;
}

Parsed refuse(std::string_view status) { return Parsed{std::nullopt, status, false}; }

Parsed readRequest(Stream& conn, Clock::time_point deadline) {
  std::string head;
  head.reserve(kHandoffReadSize);
  char buf[kHandoffReadSize];
  while (head.find("\r\n\r\n") == std::string::npos) {
    // Never more than the head may hold, plus one byte to learn that the
    // head would not fit.
    const std::size_t room = kHandoffHeadLimit - head.size();
    auto n = conn.read(buf, room == 0 ? 1 : std::min(room, sizeof buf), deadline);
    if (!n) {
      if (base::is(n.error(), base::tcp::ErrTimeout)) return Parsed{std::nullopt, {}, true};
      return refuse(k400);
    }
    if (*n == 0) return refuse(k400);
    if (head.size() + *n > kHandoffHeadLimit) return refuse(k431);
    head.append(buf, *n);
  }
  if (!base::validUTF8(head)) return refuse(k400);

  const auto pieces = splitAll(head, "\r\n");
  const auto requestLine = splitAll(pieces[0], " ");
  if (requestLine.size() != 3) return refuse(k400);
  HandoffRequest req;
  req.method = std::string(requestLine[0]);
  const std::string_view target = requestLine[1];
  if ((req.method != "GET" && req.method != "POST") || target.empty() || target.front() != '/' ||
      requestLine[2] != "HTTP/1.1")
    return refuse(k400);

  std::optional<std::string> host;
  std::optional<bool> bodyLengthZero;
  for (std::size_t i = 1; i < pieces.size() && !pieces[i].empty(); ++i) {
    const auto line = pieces[i];
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return refuse(k400);
    const auto name = line.substr(0, colon);
    const auto value = base::trimSpace(line.substr(colon + 1));
    if (base::http::headerNameEqual(name, "content-length")) {
      bodyLengthZero = contentLengthIsZero(value);
      if (!bodyLengthZero) return refuse(k400);
    } else if (base::http::headerNameEqual(name, "host")) {
      if (host) return refuse(k400);
      host = value;
    }
  }
  if (bodyLengthZero && !*bodyLengthZero) return refuse(k400);

  auto url = base::parseWebURL(handoff_request_url(target));
  if (!url) return refuse(k400);
  req.path = url->pathname();
  const auto pairs = formPairs(url->query.value_or(""));
  if (pairs.size() != 1 || pairs[0].first != "nonce") return refuse(k400);
  req.nonce = pairs[0].second;
  if (!host) return refuse(k400);
  req.host = *host;
  return Parsed{std::move(req), {}, false};
}

HandoffOutcome statusOnly(Stream& conn, std::string_view status, Clock::time_point deadline) {
  base::Error e = write_status_reply(conn, status, deadline);
  return base::is(e, base::tcp::ErrTimeout) ? HandoffOutcome::TimedOut : HandoffOutcome::None;
}

HandoffOutcome deliver(Stream& conn, const HandoffCredentialSource& credential, Clock::time_point deadline) {
  std::string body = handoff_credential_json(credential.base_url, credential.api_key);
  const std::string head =
      "HTTP/1.1 200 OK\r\n"
      "Content-Type: application/json; charset=utf-8\r\n"
      "Content-Length: " +
      std::to_string(body.size()) +
      "\r\n"
      "Cache-Control: no-store\r\n"
      "Pragma: no-cache\r\n"
      "X-Content-Type-Options: nosniff\r\n"
      "Content-Security-Policy: default-src 'none'\r\n"
      "Connection: close\r\n"
      "\r\n";
  base::Error e = conn.writeAll(head, deadline);
  if (!e) e = conn.writeAll(body, deadline);
  if (!e) e = conn.shutdownWrite();
  targets::wipe(body);
  if (base::is(e, base::tcp::ErrTimeout)) return HandoffOutcome::TimedOut;
  return e ? HandoffOutcome::None : HandoffOutcome::Delivered;
}

void run_handoff_server(base::tcp::Listener& listener, const std::string& nonce,
                        const HandoffCredentialSource& credential, HandoffLimits limits,
                        const std::atomic<bool>& cancelled) {
  const auto end = Clock::now() + limits.lifetime;
  bool delivered = false;
  while (!cancelled.load()) {
    const auto now = Clock::now();
    if (now >= end) break;
    std::unique_ptr<Stream> conn;
    const auto wait = listener.accept(std::min(end, now + kCancelPoll), conn);
    if (wait == base::tcp::Listener::Wait::Failed) break;
    if (wait == base::tcp::Listener::Wait::Deadline) continue;
    if (!conn->peerIsLoopback()) {
      conn->close();
      continue;
    }
    const auto outcome = serve_handoff_connection(*conn, listener.port(), nonce, credential, delivered,
                                                  Clock::now() + limits.connection);
    conn->close();
    if (outcome == HandoffOutcome::Delivered) delivered = true;
    if (outcome == HandoffOutcome::Acknowledged && delivered) break;
  }
  listener.close();
}

}  // namespace

std::string handoff_request_url(std::string_view target) { return "http://127.0.0.1" + std::string(target); }

base::Error write_status_reply(Stream& conn, std::string_view status, Clock::time_point deadline) {
  const std::string head = "HTTP/1.1 " + std::string(status) +
                           "\r\n"
                           "Content-Length: 0\r\n"
                           "Cache-Control: no-store\r\n"
                           "X-Content-Type-Options: nosniff\r\n"
                           "Connection: close\r\n"
                           "\r\n";
  if (base::Error e = conn.writeAll(head, deadline)) return e;
  return conn.shutdownWrite();
}

HandoffOutcome serve_handoff_connection(Stream& conn, std::optional<std::uint16_t> port, std::string_view nonce,
                                        const HandoffCredentialSource& credential, bool delivered,
                                        Clock::time_point deadline) {
  Parsed parsed = readRequest(conn, deadline);
  if (parsed.timedOut) return HandoffOutcome::TimedOut;
  if (!parsed.request) return statusOnly(conn, parsed.refusal, deadline);
  const HandoffRequest& req = *parsed.request;
  if (!port) return statusOnly(conn, k500, deadline);
  if (req.host != "127.0.0.1:" + std::to_string(*port)) return statusOnly(conn, k403, deadline);
  if (!base::constantTimeEqual(req.nonce, nonce)) return statusOnly(conn, k403, deadline);

  if (req.method == "GET" && req.path == "/credential") {
    if (delivered) return statusOnly(conn, k409, deadline);
    return deliver(conn, credential, deadline);
  }
  if (req.method == "POST" && req.path == "/ack") {
    if (!delivered) return statusOnly(conn, k409, deadline);
    return write_status_reply(conn, k204, deadline) ? HandoffOutcome::None : HandoffOutcome::Acknowledged;
  }
  return statusOnly(conn, k404, deadline);
}

struct HandoffServer::Shared {
  std::atomic<bool> cancelled{false};
  std::mutex m;
  std::condition_variable cv;
  bool ended = false;
};

void HandoffServer::cancel() {
  s_->cancelled = true;
  std::unique_lock l(s_->m);
  s_->cv.wait(l, [&] { return s_->ended; });
}

bool HandoffServer::wait(std::chrono::milliseconds limit) {
  std::unique_lock l(s_->m);
  return s_->cv.wait_for(l, limit, [&] { return s_->ended; });
}

HandoffServer start_handoff_server(Runtime& runtime, std::unique_ptr<base::tcp::Listener> listener, std::string nonce,
                                   HandoffCredentialSource credential, HandoffLimits limits) {
  auto shared = std::make_shared<HandoffServer::Shared>();
  // The task owns what the server holds; std::function needs a copyable
  // callable, so the move-only parts travel in one shared bundle.
  struct Owned {
    std::unique_ptr<base::tcp::Listener> listener;
    std::string nonce;
    HandoffCredentialSource credential;
  };
  auto owned = std::make_shared<Owned>(Owned{std::move(listener), std::move(nonce), std::move(credential)});
  runtime.spawn([shared, owned, limits]() mutable {
    run_handoff_server(*owned->listener, owned->nonce, owned->credential, limits, shared->cancelled);
    // Releases the listener and wipes the key before anyone learns of the end.
    owned.reset();
    {
      std::lock_guard l(shared->m);
      shared->ended = true;
    }
    shared->cv.notify_all();
  });
  return HandoffServer(shared);
}

}  // namespace tollvane::desktop::handoff
