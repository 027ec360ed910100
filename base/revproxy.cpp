#include "base/revproxy.h"

#include <algorithm>
#include <array>

#include "base/gofmt.h"
#include "base/strings.h"
#include "base/url.h"

namespace tollvane::base::revproxy {

namespace {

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

namespace {

// Answers 400 to a target that is not a path; true when it did.
bool refusedTarget(const server::Request& req, server::ResponseWriter& w) {
  // The path is checked too: a middleware may have rewritten it.
  if (isOriginForm(req.target) && isOriginForm(req.path)) return false;
  plainError(w, 400, "bad request: the request target must be a path");
  return true;
}

}  // namespace

void removeHopByHop(http::Headers& headers) {
  for (const std::string& listed : headers.values("Connection")) {
    std::string_view rest = listed;
    while (!rest.empty()) {
      const std::size_t comma = std::min(rest.find(','), rest.size());
      const std::string_view name = trimSpaceASCII(rest.substr(0, comma));
      if (!name.empty()) headers.del(name);
      rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
  }
  for (std::string_view name : kHopByHop) headers.del(name);
}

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
  if (!p->cfg_.send) p->client_ = std::make_shared<http::Client>(p->cfg_.client);
  return p;
}

server::Handler ReverseProxy::handler() {
  // The handler keeps its proxy alive as long as a server holds it.
  return [self = shared_from_this()](server::Request& req, server::ResponseWriter& w) { self->forward(req, w); };
}

void ReverseProxy::fail(const server::Request& req, const std::string& sentURL, const Error& err,
                        server::ResponseWriter& w) {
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
  if (cfg_.onFailure) cfg_.onFailure(f, w);
  if (!w.headerWritten()) plainError(w, 502, "upstream unavailable");
}

void ReverseProxy::forward(server::Request& req, server::ResponseWriter& w) {
  if (refusedTarget(req, w)) return;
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
  auto opened = cfg_.send ? cfg_.send(ctx, std::move(out)) : client_->open(ctx, std::move(out));
  if (!opened) {
    fail(req, sentURL, opened.error(), w);
    return;
  }
  http::ResponseStream& body = **opened;
  Answer answer{body.status(), body.headers()};
  removeHopByHop(answer.headers);
  std::unique_ptr<BodyFilter> filter = cfg_.onResponse ? cfg_.onResponse(req, answer) : nullptr;
  if (filter) answer.headers.del("Content-Length");
  for (const auto& [name, value] : answer.headers.items()) w.headers().add(name, value);
  if (w.writeHeader(answer.status)) return;

  std::string buf(32 * 1024, '\0');
  for (;;) {
    auto n = body.read(buf.data(), buf.size());
    if (!n) {
      fail(req, sentURL, n.error(), w);
      w.abort();
      return;
    }
    if (*n == 0) break;
    const std::string_view piece(buf.data(), *n);
    if (!filter) {
      if (w.write(piece)) return;  // the client went away
      continue;
    }
    auto rewritten = filter->write(piece);
    if (!rewritten || (!rewritten->empty() && w.write(*rewritten))) {
      w.abort();
      return;
    }
  }
  if (filter) {
    auto rest = filter->finish();
    if (!rest || (!rest->empty() && w.write(*rest))) w.abort();
  }
}

Result<std::unique_ptr<LoopbackProxy>> LoopbackProxy::listen(server::Options options,
                                                             std::shared_ptr<ReverseProxy> proxy,
                                                             server::Handler handler) {
  auto srv = server::Server::listen(std::move(options), [handler](server::Request& req, server::ResponseWriter& w) {
    if (!refusedTarget(req, w)) handler(req, w);
  });
  if (!srv) return srv.error();
  return std::unique_ptr<LoopbackProxy>(new LoopbackProxy(std::move(*srv), std::move(proxy)));
}

void LoopbackProxy::stop(std::chrono::milliseconds limit) {
  std::call_once(once_, [&] {
    (void)server_->shutdownGracefully(limit, [this] {
      if (proxy_) proxy_->abandon();
    });
  });
}

}  // namespace tollvane::base::revproxy
