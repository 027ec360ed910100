/*
 * Runs a local HTTP server that plays the management API and the model relay for tests. Each
 * request is decoded, recorded and then matched to a handler, whose FakeReply is written out as a
 * fixed body, timed chunks or a dropped connection. One State object holds routes, records and
 * canned account data; tests change it through the service while the server's handler reads it, so
 * access goes through its mutex. Lookup hands out a copy of the handler and releases the lock
 * before the call, since the built-in handlers take the same lock.
 */
#include "tests/support/fake_service.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <zlib.h>

#include "base/server.h"
#include "base/url.h"
#include "tests/support/fake_relay.h"

namespace tollvane::testsupport {

namespace http = base::http;
namespace server = base::server;

// ------------------------------------------------------------ the request --

std::string RecordedRequest::queryValue(std::string_view key) const { return base::parseQueryLenient(query).get(key); }

// Turns a body that does not parse into JSON null instead of an exception, so handlers can test
// is_object() and treat broken and non-object bodies alike.
ojson RecordedRequest::json() const {
  try {
    return ojson::parse(body);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// -------------------------------------------------------------- the reply --

FakeReply FakeReply::JSON(const ojson& value, int status) {
  FakeReply r;
  r.status = status;
  r.headers.emplace_back("Content-Type", "application/json");
  r.body = value.dump();
  return r;
}

FakeReply FakeReply::Text(std::string body, int status) {
  FakeReply r;
  r.status = status;
  r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  r.body = std::move(body);
  return r;
}

FakeReply FakeReply::Envelope(const ojson& data) {
  ojson env = ojson::object();
  env["success"] = true;
  env["message"] = "";
  env["data"] = data;
  return JSON(env);
}

// Has no data member, and code appears when one is given. The status is the default of JSON(), so
// the failure shows in the success flag.
FakeReply FakeReply::EnvelopeError(std::string message, std::string code) {
  ojson env = ojson::object();
  env["success"] = false;
  env["message"] = std::move(message);
  if (!code.empty()) env["code"] = std::move(code);
  return JSON(env);
}

// A non-empty chunks list is what makes sendReply() stream. With no events the reply falls back to
// an empty body with Content-Length 0.
FakeReply FakeReply::EventStream(std::vector<std::string> events, std::chrono::milliseconds delay) {
  FakeReply r;
  r.headers.emplace_back("Content-Type", "text/event-stream");
  r.headers.emplace_back("Cache-Control", "no-cache");
  r.chunks = std::move(events);
  r.chunkDelay = delay;
  return r;
}

// ------------------------------------------------------------------ state --

struct FakeService::State {
  // Guards all the fields below. std::mutex is not recursive, and the built-in handlers, route()
  // and the setters lock it themselves, so none of them may be called while it is held.
  std::mutex mu;
  std::map<std::pair<std::string, std::string>, RouteHandler> routes;
  // Kept in registration order, which decides between matching prefixes of equal length.
  std::vector<std::tuple<std::string, std::string, RouteHandler>> prefixRoutes;
  std::vector<RecordedRequest> recorded;

  DeviceFlow device;
  // Position in the current flow's list of poll statuses; setDeviceFlow() resets it.
  std::size_t devicePolls = 0;
  OAuth2Flow oauth;
  std::size_t oauthPolls = 0;

  std::vector<ojson> tokens;
  // When set, the token list reports this total in place of the number of matches, so the total
  // can disagree with the items.
  std::optional<std::int64_t> tokenTotal;
  // The first token created by POST gets id 1000 and the key "sk-created-1000". setTokens() does
  // not reset the counter.
  std::int64_t nextTokenID = 1000;
  ojson selfGroups = ojson::object();
  ojson allGroups = ojson::object();

  std::vector<ojson> models;
  std::string relayText = "Hello from the fake relay.";
  // Empty means that any non-empty credential is accepted.
  std::vector<std::string> relayKeys;
  std::vector<RelayCall> relayCalls;

  // Tries the exact path for the method, then the exact path for "*", then the longest matching
  // prefix, so an exact "*" route beats a prefix route for the specific method. The handler is
  // returned by copy, so it can run after the lock is released and even after its route has been
  // replaced.
  std::optional<RouteHandler> find(const std::string& method, const std::string& path) {
    std::lock_guard l(mu);
    for (const std::string& m : {method, std::string("*")}) {
      auto it = routes.find({m, path});
      if (it != routes.end()) return it->second;
    }
    std::size_t best = 0;
    std::optional<RouteHandler> found;
    for (const auto& [m, prefix, h] : prefixRoutes) {
      // With "/api/" and "/api/token/" registered, "/api/token/5" goes to the second, whichever
      // came first. The >= lets the later registration win between equal lengths and lets an empty
      // prefix match.
      if ((m == method || m == "*") && path.rfind(prefix, 0) == 0 && prefix.size() >= best) {
        best = prefix.size();
        found = h;
      }
    }
    return found;
  }
};

namespace {

void sendReply(const FakeReply& reply, server::ResponseWriter& w) {
  // Closes the connection without writing a status line, headers or body.
  if (reply.drop) {
    w.hijack().close();
    return;
  }
  // A name the reply lists again is sent as one more line of that header.
  for (std::size_t i = 0; i < reply.headers.size(); ++i) {
    // Plain references: clang 14 lambdas cannot capture structured bindings.
    const std::string& k = reply.headers[i].first;
    const std::string& v = reply.headers[i].second;
    const bool again = std::any_of(reply.headers.begin(), reply.headers.begin() + static_cast<std::ptrdiff_t>(i),
                                   [&](const auto& h) { return base::http::headerNameEqual(h.first, k); });
    if (again) {
      w.headers().add(k, v);
    } else {
      w.headers().set(k, v);
    }
  }
  // Without chunks the body goes out in one write with its exact length. A streamed reply is given
  // no length here, because it is written piece by piece.
  if (reply.chunks.empty()) {
    w.headers().set("Content-Length", std::to_string(reply.body.size()));
    if (w.writeHeader(reply.status)) return;
    (void)w.write(reply.body);
    return;
  }
  if (w.writeHeader(reply.status)) return;
  for (std::size_t i = 0; i < reply.chunks.size(); ++i) {
    // There is no pause before the first chunk: three chunks with a 50 ms delay take about 100 ms.
    if (i > 0 && reply.chunkDelay.count() > 0) std::this_thread::sleep_for(reply.chunkDelay);
    // A failed write ends the reply; the remaining chunks and their delays are skipped.
    if (w.write(reply.chunks[i])) return;
  }
}

// Form bodies use query string syntax. For a repeated key the last pair wins: "a=1&a=2" gives "2".
std::map<std::string, std::string> parseForm(const std::string& body) {
  std::map<std::string, std::string> out;
  const base::QueryValues values = base::parseQueryLenient(body);
  for (const auto& [key, value] : values.pairs()) out[key] = value;
  return out;
}

// Steps through a script of answers, then stays on the last one: with {"pending", "authorized"}
// the first call returns "pending" and later ones "authorized". An empty script returns the
// fallback and leaves index alone. The result is a reference into items or to fallback, so both
// must outlive its use.
template <class T>
const T& nextOf(const std::vector<T>& items, std::size_t& index, const T& fallback) {
  if (items.empty()) return fallback;
  const T& v = items[std::min(index, items.size() - 1)];
  ++index;
  return v;
}

// Request bodies sent with Content-Encoding gzip or deflate are recorded decoded.
std::string decodeBody(const std::string& body, const std::string& encoding) {
  if (encoding != "gzip" && encoding != "deflate") return body;
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 32) != Z_OK) return body;  // zlib or gzip header, detected
  std::string out;
  char buf[16384];
  // zlib declares next_in without const by default; inflate() reads the input and does not modify
  // it.
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  zs.avail_in = static_cast<uInt>(body.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    // Appends what this round produced: the buffer size less the space left over. A 40000-byte
    // result arrives as 16384, 16384 and 7232 bytes.
    out.append(buf, sizeof buf - zs.avail_out);
  }
  inflateEnd(&zs);
  // Truncated or corrupt input ends the loop with another code, and the body is then recorded as
  // it was sent, not half decoded.
  return rc == Z_STREAM_END ? out : body;
}

// Reads the number after the prefix: "/api/token/42" gives 42. No number, or one too large for the
// type, makes stoll throw and gives -1. An id that is already cut out is passed with an empty
// prefix.
std::int64_t idFromPath(const std::string& path, const std::string& prefix) {
  try {
    return std::stoll(path.substr(prefix.size()));
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace

// ---------------------------------------------------------------- service --

FakeService::FakeService() : FakeService(Options{}) {}

// Starts listening first and installs the default routes last. If listening fails it throws, and
// no service object exists.
FakeService::FakeService(Options options) : state_(std::make_shared<State>()) {
  server::Options so;
  so.port = options.port;
  // The certificate path alone decides about TLS; leaving it empty means no TLS configuration is
  // set.
  if (!options.certFile.empty()) so.tls = server::TLSConfig{options.certFile, options.keyFile};
  // The server's handler owns a share of the state, so the plain pointers held by the default
  // routes stay valid while it runs.
  std::shared_ptr<State> st = state_;
  auto srv = server::Server::listen(so, [st](const server::Request& r, server::ResponseWriter& w) {
    RecordedRequest rec;
    rec.method = r.method;
    rec.target = r.target;
    rec.path = r.path;
    rec.query = r.query;
    rec.headers = r.headers;
    rec.body = decodeBody(r.body, r.headers.get("Content-Encoding"));
    {
      // Recorded before the lookup and the reply, so unrouted requests appear too, and a client
      // that has its answer will find its request in the list. The block releases the lock before
      // find() takes it again.
      std::lock_guard l(st->mu);
      st->recorded.push_back(rec);
    }
    auto handler = st->find(r.method, r.path);
    FakeReply reply = handler ? (*handler)(rec) : FakeReply::EnvelopeError("not found: " + r.method + " " + r.path);
    // EnvelopeError() takes no status, so the 404 for an unrouted request is set here.
    if (!handler) reply.status = 404;
    sendReply(reply, w);
  });
  if (!srv.ok()) throw std::runtime_error("fake service: " + srv.error().message());
  server_ = std::move(*srv);
  if (options.defaults) installDefaults();
}

FakeService::~FakeService() {
  if (server_) server_->shutdown();
}

std::uint16_t FakeService::port() const { return server_->port(); }
std::string FakeService::url() const { return server_->url(); }

// Replaces a route with the same method and path, which lets a test override a default. A "*"
// route is a separate entry and loses to one for the exact method.
void FakeService::route(const std::string& method, const std::string& path, RouteHandler handler) {
  std::lock_guard l(state_->mu);
  state_->routes[{method, path}] = std::move(handler);
}

void FakeService::route(const std::string& method, const std::string& path, FakeReply reply) {
  route(method, path, [reply](const RecordedRequest&) { return reply; });
}

void FakeService::routePrefix(const std::string& method, const std::string& prefix, RouteHandler handler) {
  std::lock_guard l(state_->mu);
  auto& pr = state_->prefixRoutes;
  // Removing the old entry and appending the new one moves a replaced prefix to the end, so it
  // also wins over the same prefix registered under "*".
  std::erase_if(pr, [&](const auto& t) { return std::get<0>(t) == method && std::get<1>(t) == prefix; });
  pr.emplace_back(method, prefix, std::move(handler));
}

// Takes away an exact route; a prefix route that covers the path can still answer. An unknown
// route is ignored.
void FakeService::removeRoute(const std::string& method, const std::string& path) {
  std::lock_guard l(state_->mu);
  state_->routes.erase({method, path});
}

std::vector<RecordedRequest> FakeService::requests() const {
  std::lock_guard l(state_->mu);
  return state_->recorded;
}

// The query string has its own field and plays no part in the match.
std::vector<RecordedRequest> FakeService::requests(const std::string& method, const std::string& path) const {
  std::lock_guard l(state_->mu);
  std::vector<RecordedRequest> out;
  for (const auto& r : state_->recorded) {
    if (r.method == method && r.path == path) out.push_back(r);
  }
  return out;
}

std::optional<RecordedRequest> FakeService::lastRequest() const {
  std::lock_guard l(state_->mu);
  if (state_->recorded.empty()) return std::nullopt;
  return state_->recorded.back();
}

// Takes no lock itself, because requests() does and a second lock on the same thread would hang.
std::size_t FakeService::count(const std::string& method, const std::string& path) const {
  return requests(method, path).size();
}

// Relay calls are kept in a list of their own and stay.
void FakeService::clearRequests() {
  std::lock_guard l(state_->mu);
  state_->recorded.clear();
}

void FakeService::setDeviceFlow(DeviceFlow flow) {
  std::lock_guard l(state_->mu);
  state_->device = std::move(flow);
  // The new script starts at its first entry, even if the old one was partly used.
  state_->devicePolls = 0;
}

void FakeService::setOAuth2Flow(OAuth2Flow flow) {
  std::lock_guard l(state_->mu);
  state_->oauth = std::move(flow);
  state_->oauthPolls = 0;
}

void FakeService::setTokens(std::vector<ojson> tokens) {
  std::lock_guard l(state_->mu);
  state_->tokens = std::move(tokens);
}

std::vector<ojson> FakeService::tokens() const {
  std::lock_guard l(state_->mu);
  return state_->tokens;
}

// nullopt goes back to the real number of matches; a negative value is reported as 0.
void FakeService::setTokenTotal(std::optional<std::int64_t> total) {
  std::lock_guard l(state_->mu);
  state_->tokenTotal = total;
}

void FakeService::setGroups(ojson selfGroups, ojson allGroups) {
  std::lock_guard l(state_->mu);
  state_->selfGroups = std::move(selfGroups);
  state_->allGroups = std::move(allGroups);
}

void FakeService::setModels(std::vector<ojson> models) {
  std::lock_guard l(state_->mu);
  state_->models = std::move(models);
}

void FakeService::setRelayReply(std::string text) {
  std::lock_guard l(state_->mu);
  state_->relayText = std::move(text);
}

void FakeService::setRelayKeys(std::vector<std::string> keys) {
  std::lock_guard l(state_->mu);
  state_->relayKeys = std::move(keys);
}

std::vector<RelayCall> FakeService::relayCalls() const {
  std::lock_guard l(state_->mu);
  return state_->relayCalls;
}

// Fills the route table with the built-in API. The account handlers hold the State lock for their
// whole run, so a poll and its counter, or a token lookup and its change, form one step for
// concurrent requests.
void FakeService::installDefaults() {
  // The routes are kept inside the state, so they reach it by plain pointer:
  // a shared owner held there would keep the state alive by itself, and every
  // fake service would leak. They only run from the server's handler, which
  // owns the state for as long as it can call them.
  State* st = state_.get();

  // Legacy device flow.
  route("POST", "/api/cli/device-auth-start", [st](const RecordedRequest&) {
    std::lock_guard l(st->mu);
    const auto& d = st->device;
    // Behaves like a server without this endpoint: a plain text 404, not the JSON envelope.
    if (!d.legacyAvailable) return FakeReply::Text("404 page not found", 404);
    return FakeReply::Envelope({{"device_code", d.deviceCode},
                                {"user_code", d.userCode},
                                {"verification_uri", d.verificationURI},
                                {"expires_in", d.expiresIn},
                                {"interval", d.interval}});
  });
  route("POST", "/api/cli/device-auth-poll", [st](const RecordedRequest& r) {
    std::lock_guard l(st->mu);
    const auto& d = st->device;
    ojson body = r.json();
    // A wrong code returns before nextOf(), so it does not use up a poll status.
    if (!body.is_object() || body.value("device_code", "") != d.deviceCode) {
      return FakeReply::EnvelopeError("invalid device code");
    }
    // Static because nextOf() may return a reference to it. With no statuses configured, the flow
    // stays pending.
    static const std::string pending = "pending";
    const std::string& status = nextOf(d.pollStatuses, st->devicePolls, pending);
    ojson data = {{"status", status}};
    if (status == "authorized") {
      data["access_token"] = d.accessToken;
      data["user_id"] = d.userID;
      data["username"] = d.username;
    }
    return FakeReply::Envelope(data);
  });

  // OAuth2 device flow and refresh.
  route("POST", "/api/oauth2/device", [st](const RecordedRequest& r) {
    std::lock_guard l(st->mu);
    const auto& o = st->oauth;
    if (!o.available) return FakeReply::Text("404 page not found", 404);
    auto form = parseForm(r.body);
    // operator[] yields an empty string for an absent field, so missing and blank client ids are
    // refused alike. Any other id is accepted.
    if (form["client_id"].empty()) {
      return FakeReply::JSON({{"error", "invalid_client"}, {"error_description", "unknown client"}}, 400);
    }
    return FakeReply::JSON({{"device_code", o.deviceCode},
                            {"user_code", o.userCode},
                            {"verification_uri", o.verificationURI},
                            {"verification_uri_complete", o.verificationURIComplete},
                            {"expires_in", o.expiresIn},
                            {"interval", o.interval}});
  });
  route("POST", "/api/oauth2/token", [st](const RecordedRequest& r) {
    std::lock_guard l(st->mu);
    const auto& o = st->oauth;
    auto form = parseForm(r.body);
    if (form["grant_type"] == "refresh_token") {
      // Both the original refresh token and its replacement are accepted, so a client can refresh
      // again after rotation.
      if (form["refresh_token"] != o.refreshToken && form["refresh_token"] != o.refreshedRefreshToken) {
        return FakeReply::JSON({{"error", "invalid_grant"}, {"error_description", "refresh token is invalid"}}, 400);
      }
      ojson tok = {{"access_token", o.refreshedAccessToken}, {"token_type", "Bearer"}};
      if (!o.refreshedRefreshToken.empty()) tok["refresh_token"] = o.refreshedRefreshToken;
      // A lifetime of zero or less leaves expires_in out of the reply.
      if (o.tokenExpiresIn > 0) tok["expires_in"] = o.tokenExpiresIn;
      return FakeReply::JSON(tok);
    }
    if (form["grant_type"] != "urn:ietf:params:oauth:grant-type:device_code") {
      return FakeReply::JSON({{"error", "unsupported_grant_type"}}, 400);
    }
    if (form["device_code"] != o.deviceCode) {
      return FakeReply::JSON({{"error", "invalid_grant"}, {"error_description", "unknown device code"}}, 400);
    }
    static const std::string none;
    // Each entry answers one poll, and an empty entry means success. As the last entry repeats,
    // {"authorization_pending", ""} refuses once and then issues tokens, whereas
    // {"authorization_pending"} alone keeps refusing. An empty list succeeds at once.
    const std::string& err = nextOf(o.pollErrors, st->oauthPolls, none);
    if (!err.empty()) return FakeReply::JSON({{"error", err}}, 400);
    ojson tok = {{"access_token", o.accessToken}, {"refresh_token", o.refreshToken}, {"token_type", "Bearer"}};
    if (o.tokenExpiresIn > 0) tok["expires_in"] = o.tokenExpiresIn;
    return FakeReply::JSON(tok);
  });

  // Relay tokens.
  route("GET", "/api/token/", [st](const RecordedRequest& r) {
    std::lock_guard l(st->mu);
    // Defaults for absent or unreadable parameters. p is parsed first, so a bad p leaves both at
    // their defaults, while a bad page_size keeps the p already read.
    std::int64_t p = 1, size = 10;
    try {
      if (!r.queryValue("p").empty()) p = std::stoll(r.queryValue("p"));
      if (!r.queryValue("page_size").empty()) size = std::stoll(r.queryValue("page_size"));
    } catch (const std::exception&) {
    }
    std::string status = r.queryValue("status");
    std::vector<ojson> matching;
    for (const auto& t : st->tokens) {
      if (status.empty() || std::to_string(t.value("status", 1)) == status) matching.push_back(t);
    }
    ojson items = ojson::array();
    // Pages count from 1: with p=2 and size=10 the loop covers indexes 10 to 19, and with 25
    // matches page 3 stops after 24. For p=0 the start is -10, which i >= 0 rejects, so the page
    // is empty.
    for (std::int64_t i = (p - 1) * size; i >= 0 && i < static_cast<std::int64_t>(matching.size()) && i < p * size;
         ++i) {
      const auto& t = matching[static_cast<std::size_t>(i)];
      // The key is left out of list items; the single-token and key routes return it.
      items.push_back({{"id", t.value("id", 0)},
                       {"name", t.value("name", "")},
                       {"status", t.value("status", 1)},
                       {"group", t.value("group", "")},
                       {"system_managed", t.value("system_managed", false)}});
    }
    // Counts the matches after the status filter but before paging.
    std::int64_t total = static_cast<std::int64_t>(matching.size());
    if (st->tokenTotal) total = *st->tokenTotal < 0 ? 0 : *st->tokenTotal;
    return FakeReply::Envelope({{"total", total}, {"items", items}});
  });
  route("POST", "/api/token/", [st](const RecordedRequest& r) {
    std::lock_guard l(st->mu);
    ojson t = r.json();
    if (!t.is_object()) return FakeReply::EnvelopeError("invalid request body");
    std::int64_t id = st->nextTokenID++;
    // Written over the parsed body, so an id, status or key sent by the client is replaced. The
    // reply carries null data, so a client has to list the tokens to learn the new id.
    t["id"] = id;
    t["status"] = 1;
    t["key"] = "sk-created-" + std::to_string(id);
    st->tokens.push_back(t);
    return FakeReply::Envelope(nullptr);
  });
  // The bare "/api/token/" goes to the exact route above, since find() tries those first; this one
  // gets the paths with something behind it.
  routePrefix("GET", "/api/token/", [st](const RecordedRequest& r) {
    std::lock_guard l(st->mu);
    std::int64_t id = idFromPath(r.path, "/api/token/");
    for (const auto& t : st->tokens) {
      if (t.value("id", -1) == id) return FakeReply::Envelope(t);
    }
    return FakeReply::EnvelopeError("token not found");
  });
  routePrefix("POST", "/api/token/", [st](const RecordedRequest& r) {
    std::lock_guard l(st->mu);
    std::string rest = r.path.substr(std::string("/api/token/").size());
    auto slash = rest.find('/');
    // "7/key" splits into "7" and "/key" and passes; "7" and "7/key/" are refused.
    if (slash == std::string::npos || rest.substr(slash) != "/key") return FakeReply::EnvelopeError("not found");
    std::int64_t id = idFromPath(rest.substr(0, slash), "");
    for (const auto& t : st->tokens) {
      if (t.value("id", -1) == id) return FakeReply::Envelope({{"key", t.value("key", "")}});
    }
    return FakeReply::EnvelopeError("token not found");
  });
  routePrefix("DELETE", "/api/token/", [st](const RecordedRequest& r) {
    std::lock_guard l(st->mu);
    std::int64_t id = idFromPath(r.path, "/api/token/");
    std::size_t before = st->tokens.size();
    std::erase_if(st->tokens, [&](const ojson& t) { return t.value("id", -1) == id; });
    if (st->tokens.size() == before) return FakeReply::EnvelopeError("token not found");
    return FakeReply::Envelope(nullptr);
  });
  // An update replaces the token's fields with the body's; with status_only
  // only the status changes. The reply is the stored token.
  route("PUT", "/api/token/", [st](const RecordedRequest& r) {
    std::lock_guard l(st->mu);
    ojson body = r.json();
    if (!body.is_object()) return FakeReply::EnvelopeError("invalid request body");
    for (auto& t : st->tokens) {
      // The defaults differ, so a token and a body that both lack an id do not match.
      if (t.value("id", -1) != body.value("id", -2)) continue;
      if (r.queryValue("status_only") == "1") {
        t["status"] = body.value("status", 0);
      } else {
        // Saved first because the assignment replaces the whole object. The stored key survives
        // even if the body names another, while other fields missing from the body are lost.
        const std::string key = t.value("key", "");
        t = body;
        t["key"] = key;
      }
      return FakeReply::Envelope(t);
    }
    return FakeReply::EnvelopeError("token not found");
  });
  route("GET", "/api/user/self/groups", [st](const RecordedRequest&) {
    std::lock_guard l(st->mu);
    return FakeReply::Envelope(st->selfGroups);
  });
  route("GET", "/api/user/groups", [st](const RecordedRequest&) {
    std::lock_guard l(st->mu);
    return FakeReply::Envelope(st->allGroups);
  });

  // The relay.
  installRelayRoutes(*this, [st](RelayCall call) {
    std::lock_guard l(st->mu);
    bool accepted = !call.authorization.empty() || !call.apiKey.empty();
    if (accepted && !st->relayKeys.empty()) {
      // An API key takes precedence over the Authorization header. 7 is the length of "Bearer ",
      // so "Bearer abc" is compared as "abc".
      std::string key = call.apiKey;
      if (key.empty() && call.authorization.rfind("Bearer ", 0) == 0) key = call.authorization.substr(7);
      accepted = std::find(st->relayKeys.begin(), st->relayKeys.end(), key) != st->relayKeys.end();
    }
    // Rejected calls are recorded as well. The move comes after the checks because they still read
    // call.
    st->relayCalls.push_back(std::move(call));
    return RelayVerdict{accepted, st->relayText};
  });
  routePrefix("GET", "/v1/models/", [st](const RecordedRequest& r) {
    std::lock_guard l(st->mu);
    // The rest of the path is the id, slashes included.
    std::string id = r.path.substr(std::string("/v1/models/").size());
    for (const auto& m : st->models) {
      if (m.value("id", "") == id) {
        ojson one = m;
        if (!one.contains("object")) one["object"] = "model";
        return FakeReply::JSON(one);
      }
    }
    return FakeReply::JSON({{"error", {{"message", "model not found: " + id}, {"type", "invalid_request_error"}}}},
                           404);
  });
  // This path lacks the trailing slash of the prefix route above, so the two do not overlap.
  // Neither asks for a credential.
  route("GET", "/v1/models", [st](const RecordedRequest&) {
    std::lock_guard l(st->mu);
    ojson data = ojson::array();
    for (const auto& m : st->models) data.push_back(m);
    return FakeReply::JSON({{"object", "list"}, {"data", data}});
  });
}

RouteHandler inTurn(std::vector<FakeReply> replies) {
  // Handlers are copied, by find() among others, so the position sits behind a shared pointer and
  // all copies advance the same counter. It has its own mutex because find() has released the
  // State lock by the time a handler runs.
  auto next = std::make_shared<std::pair<std::mutex, std::size_t>>();
  return [next, replies = std::move(replies)](const RecordedRequest&) {
    std::lock_guard l(next->first);
    // The post-increment uses the old position: two replies give indexes 0, 1, 1 and so on,
    // repeating the last. The list must hold at least one reply, since size() - 1 is taken as the
    // last index.
    return replies[std::min(next->second++, replies.size() - 1)];
  };
}

}  // namespace tollvane::testsupport
