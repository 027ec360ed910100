#include "desktop/src/handoff/handoff_server.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "base/crypto.h"
#include "base/gofmt.h"
#include "base/http.h"
#include "base/server.h"
#include "base/strings.h"
#include "base/url.h"
#include "base/url_web.h"
#include "desktop/src/targets/desktop_config/client_files.h"

namespace tollvane::desktop::handoff {

namespace {

using base::server::Request;
using base::server::ResponseWriter;

// A reply without a body, then the end of the connection.
base::Error statusReply(ResponseWriter& w, int status) {
  auto& h = w.headers();
  h.set("Content-Length", "0");
  h.set("Cache-Control", "no-store");
  h.set("X-Content-Type-Options", "nosniff");
  h.set("Connection", "close");
  return w.writeHeader(status);
}

// The credential once, with its exact head; true when every byte was handed
// to the connection.
bool deliver(ResponseWriter& w, const HandoffCredentialSource& credential) {
  std::string body = handoff_credential_json(credential.base_url, credential.api_key);
  auto& h = w.headers();
  h.set("Content-Type", "application/json; charset=utf-8");
  h.set("Content-Length", std::to_string(body.size()));
  h.set("Cache-Control", "no-store");
  h.set("Pragma", "no-cache");
  h.set("X-Content-Type-Options", "nosniff");
  h.set("Content-Security-Policy", "default-src 'none'");
  h.set("Connection", "close");
  base::Error e = w.writeHeader(200);
  if (!e) e = w.write(body);
  targets::wipe(body);
  return !e;
}

// Whether a browser sent the request: a page's request names where it comes
// from (Origin, Referer) or what the browser fetches it for (Sec-Fetch-*),
// even a request a page cannot read the answer of; the editor's sends none
// of these.
bool fromBrowser(const Request& req) {
  constexpr std::string_view kFetchMetadata = "sec-fetch-";
  for (const auto& [name, value] : req.headers.items()) {
    if (base::http::headerNameEqual(name, "origin") || base::http::headerNameEqual(name, "referer")) return true;
    if (name.size() >= kFetchMetadata.size() &&
        base::http::headerNameEqual(std::string_view(name).substr(0, kFetchMetadata.size()), kFetchMetadata))
      return true;
  }
  return false;
}

// The parsed request, or the status of its refusal.
struct Checked {
  int status = 0;  // 0: go on
  std::string path, nonce, host;
};

// The request as the extension sends it. The server has refused a body (a
// Content-Length other than 0) and a head past its limit already.
Checked check(const Request& req) {
  const auto bad = [] { return Checked{400, {}, {}, {}}; };
  // The request line: exactly GET or POST, a target from the root, HTTP/1.1.
  if ((req.method != "GET" && req.method != "POST") || req.version != 11 || req.target.empty() ||
      req.target.front() != '/')
    return bad();
  if (!base::validUTF8(req.target)) return bad();
  std::optional<std::string> host;
  for (const auto& [name, value] : req.headers.items()) {
    if (!base::validUTF8(name) || !base::validUTF8(value)) return bad();
    if (base::http::headerNameEqual(name, "host")) {
      if (host) return bad();
      host = base::trimSpace(value);
    }
  }
  auto url = base::parseWebURL(handoff_request_url(req.target));
  if (!url) return bad();
  const auto pairs = base::parseFormURLEncoded(url->query.value_or(""));
  if (pairs.size() != 1 || pairs[0].first != "nonce") return bad();
  if (!host) return bad();
  Checked c;
  c.path = url->pathname();
  c.nonce = pairs[0].second;
  c.host = *host;
  if (fromBrowser(req)) c.status = 403;
  return c;
}

}  // namespace

// What the server holds from its start to its end, and how its starter
// reaches it. The credential is wiped when the server ends.
struct HandoffServer::Shared {
  std::string nonce;
  std::optional<HandoffCredentialSource> credential;
  PeerOwnerCheck ownUser;
  std::uint16_t port = 0;

  std::mutex m;
  std::condition_variable cv;
  bool delivered = false;   // the credential was written to a client
  bool delivering = false;  // a client is being written it now
  bool acknowledged = false;
  bool cancelled = false;
  bool ended = false;

  // Which accepted connections are served at all: a peer off the loopback
  // interface, or another user's program, is closed at once, whatever it
  // knows, and never holds one of the server's places.
  std::vector<bool> admit(const std::vector<platform::TcpConnection>& connections) const;
  void serve(Request& req, ResponseWriter& w);
};

std::vector<bool> HandoffServer::Shared::admit(const std::vector<platform::TcpConnection>& connections) const {
  std::vector<bool> in(connections.size(), false);
  // Only the loopback peers are asked about.
  std::vector<platform::TcpConnection> loopback;
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < connections.size(); ++i) {
    if (!base::isLoopbackHost(connections[i].peer.ip)) continue;
    loopback.push_back(connections[i]);
    at.push_back(i);
  }
  if (loopback.empty() || !ownUser) return in;
  const std::vector<bool> own = ownUser(loopback);
  for (std::size_t k = 0; k < at.size() && k < own.size(); ++k) in[at[k]] = own[k];
  return in;
}

void HandoffServer::Shared::serve(Request& req, ResponseWriter& w) {
  const Checked c = check(req);
  if (c.status != 0) {
    (void)statusReply(w, c.status);
    return;
  }
  if (c.host != "127.0.0.1:" + std::to_string(port) || !base::constantTimeEqual(c.nonce, nonce)) {
    (void)statusReply(w, 403);
    return;
  }
  if (req.method == "GET" && c.path == "/credential") {
    {
      std::lock_guard l(m);
      if (delivered || delivering || !credential) {
        (void)statusReply(w, 409);
        return;
      }
      delivering = true;
    }
    // Only this request writes the credential; the server's end waits for it.
    const bool ok = deliver(w, *credential);
    std::lock_guard l(m);
    delivering = false;
    // A reply that did not go out leaves the credential to be fetched again.
    if (ok) delivered = true;
    return;
  }
  if (req.method == "POST" && c.path == "/ack") {
    {
      std::lock_guard l(m);
      if (!delivered) {
        (void)statusReply(w, 409);
        return;
      }
    }
    if (statusReply(w, 204)) return;
    std::lock_guard l(m);
    acknowledged = true;
    cv.notify_all();
    return;
  }
  (void)statusReply(w, 404);
}

PeerOwnerCheck system_peer_owner_check(platform::SocketOwnerSources sources) {
  return [sources](const std::vector<platform::TcpConnection>& connections) {
    const auto owners = platform::tcpPeersAreOwnUser(connections, sources);
    std::vector<bool> own(owners.size());
    for (std::size_t i = 0; i < owners.size(); ++i) own[i] = owners[i].value_or(false);
    return own;
  };
}

std::string handoff_request_url(std::string_view target) { return "http://127.0.0.1" + std::string(target); }

std::uint16_t HandoffServer::port() const { return s_->port; }

void HandoffServer::cancel() {
  std::unique_lock l(s_->m);
  s_->cancelled = true;
  s_->cv.notify_all();
  s_->cv.wait(l, [&] { return s_->ended; });
}

bool HandoffServer::wait(std::chrono::milliseconds limit) {
  std::unique_lock l(s_->m);
  return s_->cv.wait_for(l, limit, [&] { return s_->ended; });
}

base::Result<HandoffServer> start_handoff_server(Runtime& runtime, std::string nonce,
                                                 HandoffCredentialSource credential, HandoffLimits limits,
                                                 PeerOwnerCheck ownUser) {
  auto shared = std::make_shared<HandoffServer::Shared>();
  shared->nonce = std::move(nonce);
  shared->credential.emplace(std::move(credential));
  shared->ownUser = std::move(ownUser);

  base::server::Options o;
  o.host = "127.0.0.1";
  o.maxHeaderBytes = kHandoffHeadLimit;
  o.maxBodyBytes = 0;  // a request never carries a body
  o.readHeaderTimeout = limits.connection;
  o.maxConnections = limits.connections;
  o.admit = [shared](const std::vector<platform::TcpConnection>& connections) { return shared->admit(connections); };
  // What the server refuses itself gets the same bare replies: a head past
  // the limit 431, anything else (a body included) 400.
  o.refusal = [](int status, ResponseWriter& w) { (void)statusReply(w, status == 431 ? 431 : 400); };
  auto server =
      base::server::Server::listen(std::move(o), [shared](Request& req, ResponseWriter& w) { shared->serve(req, w); });
  if (!server) {
    shared->credential.reset();
    return commandError("handoff_start");
  }
  shared->port = (*server)->port();

  // The task owns the server; std::function needs a copyable callable, so
  // the server travels in a shared holder.
  auto owned = std::make_shared<std::unique_ptr<base::server::Server>>(std::move(*server));
  runtime.spawn([shared, owned, limits] {
    const auto end = std::chrono::steady_clock::now() + limits.lifetime;
    {
      std::unique_lock l(shared->m);
      shared->cv.wait_until(l, end, [&] { return shared->acknowledged || shared->cancelled; });
    }
    // A request in flight finishes within its connection's time; idle
    // connections and the listener close at once.
    (*owned)->shutdownGracefully(limits.connection);
    owned->reset();  // the handler and its hold on the shared state go too
    {
      std::lock_guard l(shared->m);
      shared->credential.reset();  // wipes the key
      shared->ended = true;
    }
    shared->cv.notify_all();
  });
  return HandoffServer(shared);
}

}  // namespace tollvane::desktop::handoff
