#include "base/revproxy.h"

#include <algorithm>
#include <array>

#include "base/gofmt.h"
#include "base/platform/descriptors.h"
#include "base/platform/socket_owner.h"
#include "base/strings.h"
#include "base/url.h"

namespace tollvane::base::revproxy {

namespace {

// Several times what the client takes from its connection at once: a piece
// is read straight into it, and while the upstream keeps sending, the client
// holds back (and copies again) what does not fit only once per piece, so
// the larger the piece, the less of the answer is copied so.
constexpr std::size_t kPiece = 512 * 1024;
// The pieces kept between requests: as many as a few requests at once use,
// at most 4 MiB resident while the proxy idles.
constexpr std::size_t kKeptPieces = 8;

constexpr std::array<std::string_view, 10> kHopByHop = {
    "Connection",        "Proxy-Connection", "Keep-Alive", "Proxy-Authenticate", "Proxy-Authorization", "Te", "Trailer",
    "Transfer-Encoding", "Upgrade",          "Expect",
};

std::string clientIP(const std::string& remote) {
  auto colon = remote.rfind(':');
  std::string host = colon == std::string::npos ? remote : remote.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return host;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

void plainError(server::ResponseWriter& w, int status, std::string_view message) {
  w.headers().set("Content-Type", "text/plain; charset=utf-8");
  w.headers().set("X-Content-Type-Options", "nosniff");
  (void)w.writeHeader(status);
  (void)w.write(std::string(message) + "\n");
}

bool isOriginForm(std::string_view target) { return !target.empty() && target.front() == '/'; }

bool isLoopbackIP(std::string_view host) {
  const auto a = platform::ipAddressBytes(std::string(host));
  return a && platform::isLoopbackAddress(*a);
}

Error BodyFilter::writeParts(std::string_view piece, std::vector<std::string_view>& parts) {
  auto out = write(piece);
  if (!out) return out.error();
  given_ = std::move(*out);
  if (!given_.empty()) parts.push_back(given_);
  return {};
}

namespace {

// Filters in a row: each piece passes the first, what it gave the second,
// and so on; at the end each one's rest passes the ones after it.
class FilterChain final : public BodyFilter {
 public:
  explicit FilterChain(std::vector<std::unique_ptr<BodyFilter>> filters) : filters_(std::move(filters)) {}
  Result<std::string> write(std::string_view piece) override { return through(0, std::string(piece)); }
  // The last filter tells its stretches of what the ones before it gave.
  Error writeParts(std::string_view piece, std::vector<std::string_view>& parts) override {
    auto before = through(0, std::string(piece), filters_.size() - 1);
    if (!before) return before.error();
    between_ = std::move(*before);
    if (between_.empty()) return {};
    return filters_.back()->writeParts(between_, parts);
  }
  Result<std::string> finish() override {
    std::string out;
    for (std::size_t i = 0; i < filters_.size(); ++i) {
      auto rest = filters_[i]->finish();
      if (!rest) return rest.error();
      auto passed = through(i + 1, std::move(*rest));
      if (!passed) return passed.error();
      out += *passed;
    }
    return out;
  }
  bool holdsWhole() const override {
    return std::any_of(filters_.begin(), filters_.end(), [](const auto& f) { return f->holdsWhole(); });
  }

 private:
  // The piece through filters [from, to).
  Result<std::string> through(std::size_t from, std::string piece, std::size_t to = SIZE_MAX) {
    for (std::size_t i = from; i < std::min(to, filters_.size()) && !piece.empty(); ++i) {
      auto next = filters_[i]->write(piece);
      if (!next) return next.error();
      piece = std::move(*next);
    }
    return piece;
  }
  std::vector<std::unique_ptr<BodyFilter>> filters_;
  std::string between_;  // what the last filter's stretches may point into
};

}  // namespace

std::unique_ptr<BodyFilter> chainFilters(std::vector<std::unique_ptr<BodyFilter>> filters) {
  std::erase(filters, nullptr);
  if (filters.empty()) return nullptr;
  if (filters.size() == 1) return std::move(filters.front());
  return std::make_unique<FilterChain>(std::move(filters));
}

namespace {

// Answers 400 to a target that is not a path; true when it did.
bool refusedTarget(const server::Request& req, server::ResponseWriter& w) {
  // The path is checked too: a middleware may have rewritten it.
  if (isOriginForm(req.target) && isOriginForm(req.path)) return false;
  plainError(w, 400, "bad request: the request target must be a path");
  return true;
}

}  // namespace

namespace {

// Removes the hop-by-hop headers; true when Connection named "close".
bool dropHopByHop(http::Headers& headers) {
  bool closes = false;
  for (const std::string& listed : headers.values("Connection")) {
    std::string_view rest = listed;
    while (!rest.empty()) {
      const std::size_t comma = std::min(rest.find(','), rest.size());
      const std::string_view name = trimSpaceASCII(rest.substr(0, comma));
      if (http::headerNameEqual(name, "close")) closes = true;
      if (!name.empty()) headers.del(name);
      rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
  }
  for (std::string_view name : kHopByHop) headers.del(name);
  return closes;
}

}  // namespace

void removeHopByHop(http::Headers& headers) { (void)dropHopByHop(headers); }

Result<std::shared_ptr<ReverseProxy>> ReverseProxy::New(Config cfg) {
  auto parts = parseURL(cfg.upstream);
  if (!parts) return errorf("parse upstream %q: %w", {cfg.upstream, parts.error()});
  if ((parts->scheme != "http" && parts->scheme != "https") || parts->host.empty()) {
    return errorf("parse upstream %q: %w", {cfg.upstream, Error::New("want an http or https URL with a host")});
  }
  std::shared_ptr<ReverseProxy> p(new ReverseProxy(std::move(cfg)));
  p->origin_ = parts->scheme + "://" + parts->host;
  p->host_ = parts->host;
  p->basePath_ = parts->escapedPath();
  while (!p->basePath_.empty() && p->basePath_.back() == '/') p->basePath_.pop_back();
  p->baseQuery_ = parts->rawQuery;
  p->client_ = std::make_shared<http::Client>(p->cfg_.client);
  return p;
}

server::Handler ReverseProxy::handler() {
  // The handler keeps its proxy alive as long as a server holds it.
  return [self = shared_from_this()](server::Request& req, server::ResponseWriter& w) { self->forward(req, w); };
}

void ReverseProxy::fail(Call& call, const std::string& sentURL, const Error& err, server::ResponseWriter& w) {
  const server::Request& req = call.request;
  // The client's error texts name the URL they were given; a log must not
  // see its query, which may carry a key.
  const std::string safeURL = origin_ + basePath_ + req.path;
  std::string text = err.message();
  replaceAll(text, goSprintf("%q", {sentURL}), goSprintf("%q", {safeURL}));
  replaceAll(text, sentURL, safeURL);
  // Whatever other form the text gave the URL, the query itself goes.
  const std::size_t mark = sentURL.find('?');
  if (mark != std::string::npos) replaceAll(text, std::string_view(sentURL).substr(mark + 1), "…");
  Failure f{req.method, req.path, host_, text == err.message() ? err : Error::Wrapf(err.cause(), text)};
  if (cfg_.onFailure) cfg_.onFailure(f, w, call);
  if (!w.headerWritten()) plainError(w, 502, "upstream unavailable");
}

void ReverseProxy::forward(server::Request& req, server::ResponseWriter& w) {
  if (refusedTarget(req, w)) return;
  Call call{req, cfg_.begin ? cfg_.begin(req) : nullptr, *client_};
  std::string query = baseQuery_;
  if (!req.query.empty()) query = query.empty() ? req.query : query + "&" + req.query;
  http::Request out;
  out.method = req.method;
  out.url = origin_ + basePath_ + req.path + (query.empty() ? "" : "?" + query);
  out.timeout = std::chrono::milliseconds(-1);  // answers may stream for as long as they run
  out.headers = req.headers;
  removeHopByHop(out.headers);
  out.headers.del("Host");
  out.headers.del("Content-Length");  // the client states the length of what it sends
  const std::string ip = clientIP(req.remoteAddr);
  if (!ip.empty()) {
    const std::string prior = out.headers.get("X-Forwarded-For");
    out.headers.set("X-Forwarded-For", prior.empty() ? ip : prior + ", " + ip);
  }
  out.headers.set("Host", host_);
  // The one buffer the server read is handed on, not copied.
  if (!req.body.empty() || (req.method != "GET" && req.method != "HEAD")) out.body = std::move(req.body);
  const std::string sentURL = out.url;

  const Context ctx = Context().withStop(stop_.get_token());
  auto opened = cfg_.send ? cfg_.send(ctx, std::move(out), call) : client_->open(ctx, std::move(out));
  if (!opened) {
    fail(call, sentURL, opened.error(), w);
    return;
  }
  http::ResponseStream& body = **opened;
  Answer answer{body.status(), body.headers()};
  answer.upstreamCloses = dropHopByHop(answer.headers);
  if (cfg_.onResponse) cfg_.onResponse(call, answer);
  std::unique_ptr<BodyFilter> filter = chainFilters(std::move(answer.filters));
  const bool declared = answer.headers.has("Content-Length");
  if (filter) answer.headers.del("Content-Length");
  // Sends what is due of the head, these bytes and, when `last`, the end of
  // the body, in one write: a small answer reaches its client in one piece.
  const auto send = [&](const std::vector<std::string_view>& parts, bool last) {
    if (!w.headerWritten()) {
      for (const auto& [name, value] : answer.headers.items()) w.headers().add(name, value);
    }
    return !w.writeGathered(answer.status, parts, last);
  };
  // The status goes out at once, so that a stream's client hears it before
  // the first event, unless the answer is no stream: one of declared length,
  // or one a filter holds whole, sends it with its first bytes.
  const bool holds = filter && filter->holdsWhole();
  if (!holds && !declared && !send({}, false)) return;
  // A failure ends an answer already begun abnormally; before that, the
  // failure hook (or a 502) answers in its place. Only a filter that holds
  // the answer keeps it from having begun: any other has, once the
  // upstream's head is in, whether or not its head has gone yet.
  const auto breakOff = [&](const Error& err) {
    if (!holds && !w.headerWritten()) (void)send({}, false);
    const bool begun = w.headerWritten();
    fail(call, sentURL, err, w);
    if (begun) w.abort();
  };

  const Pieces::Lease buf = pieces_.take();
  std::vector<std::string_view> parts;
  for (;;) {
    auto n = body.read(buf.data(), kPiece);
    if (!n) return breakOff(n.error());
    if (*n == 0) break;
    const std::string_view piece(buf.data(), *n);
    parts.clear();
    if (!filter) {
      parts.push_back(piece);
    } else if (Error e = filter->writeParts(piece, parts)) {
      return breakOff(e);
    }
    if (parts.empty()) continue;
    if (!send(parts, false)) {
      // The client went away; a filter's answer is cut where it stands.
      if (filter) w.abort();
      return;
    }
  }
  if (!filter) {
    if (!w.headerWritten()) (void)send({}, false);
    return;
  }
  auto rest = filter->finish();
  if (!rest) return breakOff(rest.error());
  if (!send({*rest}, true)) w.abort();
}

ReverseProxy::Pieces::Lease ReverseProxy::Pieces::take() {
  std::unique_ptr<char[]> buf;
  {
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      buf = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  if (!buf) buf.reset(new char[kPiece]);
  return Lease(*this, std::move(buf));
}

void ReverseProxy::Pieces::give(std::unique_ptr<char[]> buf) {
  std::lock_guard lock(mu_);
  if (idle_.size() < kKeptPieces) idle_.push_back(std::move(buf));
}

std::shared_ptr<server::BodyBudget> processBodyBudget() {
  static const auto budget = std::make_shared<server::BodyBudget>(kDefaultBodyBudgetBytes);
  return budget;
}

std::size_t connectionCapFor(std::size_t descriptors) {
  constexpr std::size_t kKept = 64, kPerConnection = 4 + 1;
  if (descriptors <= kKept + kPerConnection) return 1;
  return std::min(kDefaultMaxConnections, (descriptors - kKept) / kPerConnection);
}

namespace {

// The descriptors the process may hold, its soft limit raised once.
std::size_t descriptorLimit() {
  static const std::size_t limit = platform::raiseOpenFileLimit();
  return limit;
}

}  // namespace

Result<std::unique_ptr<LoopbackProxy>> LoopbackProxy::listen(ListenOptions options, std::shared_ptr<ReverseProxy> proxy,
                                                             server::Handler handler) {
  server::Options& so = options.server;
  if (!options.allowNonLoopback && !isLoopbackIP(so.host)) {
    return errorf("refusing non-loopback listener %s", {so.host});
  }
  if (so.readHeaderTimeout.count() == 0) so.readHeaderTimeout = kDefaultHeadTimeout;
  if (so.readBodyTimeout.count() == 0) so.readBodyTimeout = kDefaultBodyTimeout;
  if (so.readBodyIdleTimeout.count() == 0) so.readBodyIdleTimeout = kDefaultBodyIdleTimeout;
  if (so.bodyBudgetWait.count() == 0) so.bodyBudgetWait = kDefaultBodyBudgetWait;
  if (so.maxConnections == 0) so.maxConnections = connectionCapFor(descriptorLimit());
  so.refuseAtCap = true;
  if (!so.bodyBudget) so.bodyBudget = processBodyBudget();
  server::Handler served = std::move(handler);
  if (options.pathsOnly) {
    served = [next = std::move(served)](server::Request& req, server::ResponseWriter& w) {
      if (!refusedTarget(req, w)) next(req, w);
    };
  }
  auto srv = server::Server::listen(std::move(so), std::move(served));
  if (!srv) return srv.error();
  return std::unique_ptr<LoopbackProxy>(
      new LoopbackProxy(std::move(*srv), std::move(proxy), std::move(options.abandon)));
}

bool LoopbackProxy::stop(std::chrono::milliseconds limit) {
  std::call_once(once_, [&] {
    finished_ = server_->shutdownGracefully(limit, [this] {
      if (proxy_) proxy_->abandon();
      if (abandon_) abandon_();
    });
  });
  return finished_;
}

}  // namespace tollvane::base::revproxy
