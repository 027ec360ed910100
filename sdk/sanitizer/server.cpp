#include "sdk/sanitizer/server.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "base/deployment.h"
#include "base/gofmt.h"
#include "base/http.h"
#include "base/json.h"
#include "base/log_line.h"
#include "base/platform/descriptors.h"
#include "base/platform/process.h"
#include "base/platform/socket_owner.h"
#include "base/strings.h"
#include "base/url.h"
#include "sdk/sanitizer/body_decode.h"
#include "sdk/sanitizer/body_filters.h"
#include "sdk/sanitizer/placeholder.h"
#include "sdk/sanitizer/protocol.h"
#include "sdk/sanitizer/restore.h"
#include "sdk/sanitizer/stream_guard.h"

namespace tollvane::sanitizer {

namespace server = base::server;
namespace revproxy = base::revproxy;
namespace http = base::http;
using revproxy::plainError;

namespace {

constexpr std::chrono::milliseconds kDefaultRequestTimeout = std::chrono::seconds(300);
constexpr std::chrono::milliseconds kShutdownLimit = std::chrono::seconds(5);
constexpr std::chrono::milliseconds kParentPoll = std::chrono::seconds(2);
constexpr std::size_t kDecodeChunk = 16 * 1024;
constexpr std::string_view kHealthPath = "/__sanitizer/health";
constexpr std::string_view kStatusPath = "/__sanitizer/status";
// What a refused body's sender can do, after the cause: a body the
// sanitizer can read, or no sanitizer.
constexpr std::string_view kSendReadableJSON =
    "; send UTF-8 JSON without a transfer coding, or turn the sanitizer off for this tool";
constexpr std::string_view kSendReadableCoding =
    "; send it uncompressed or in gzip or deflate, or turn the sanitizer off for this tool";

// A listen address in its parts; without a port the whole text is the host,
// less the brackets of an IPv6 one.
std::pair<std::string, std::optional<std::string>> listenParts(std::string_view text) {
  if (const auto pair = base::splitHostPort(text)) return {std::string(pair->host), std::string(pair->port)};
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  return {std::string(text), std::nullopt};
}

enum class IPKind { NotIP, Loopback, Other };

// 127.0.0.0/8, ::1 and IPv4-mapped 127.0.0.0/8 count as loopback.
IPKind classifyIP(const std::string& host) {
  const auto a = platform::ipAddressBytes(host);
  if (!a) return IPKind::NotIP;
  return platform::isLoopbackAddress(*a) ? IPKind::Loopback : IPKind::Other;
}

std::string lowerTrim(std::string_view v) { return base::toLowerASCII(base::trimSpaceASCII(v)); }

bool looksJSON(std::string_view body) {
  if (body.starts_with(kUTF8BOM)) body.remove_prefix(kUTF8BOM.size());
  const std::string_view t = base::trimSpaceASCII(body);
  return !t.empty() && (t.front() == '{' || t.front() == '[');
}

// A transfer coding of the request besides "chunked": the server took the
// chunks apart, not what they hold ("gzip, chunked" leaves a compressed
// body, which would go upstream without any coding said).
std::string otherTransferCoding(const http::Headers& headers) {
  for (const std::string& line : headers.values("Transfer-Encoding")) {
    for (std::string_view rest = line; !rest.empty();) {
      const std::size_t comma = std::min(rest.find(','), rest.size());
      const std::string coding = lowerTrim(rest.substr(0, comma));
      rest.remove_prefix(std::min(comma + 1, rest.size()));
      if (!coding.empty() && coding != "chunked" && coding != "identity") return coding;
    }
  }
  return {};
}

// The charset the request's Content-Type names when its characters are not
// ASCII bytes (UTF-16, UTF-32 and their kin): no detector reads a key
// written so, and the walk does not read the JSON.
std::string unreadableCharset(const http::Headers& headers) {
  const std::string type = base::toLowerASCII(headers.get("Content-Type"));
  for (std::size_t at = type.find(';'); at != std::string::npos; at = type.find(';', at + 1)) {
    std::string_view param = base::trimSpaceASCII(std::string_view(type).substr(at + 1));
    param = param.substr(0, param.find(';'));
    if (!param.starts_with("charset=")) continue;
    std::string_view value = base::trimSpaceASCII(param.substr(8));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    for (std::string_view wide : {"utf-16", "utf-32", "ucs-2", "ucs-4", "utf-7", "unicode"})
      if (value.starts_with(wide)) return std::string(value);
  }
  return {};
}

// The upstream client's settings: no proxies from the environment (the
// upstream is reached directly), redirects followed up to 10, a bounded
// connection set-up. Connections are reused across the clients of the
// process.
http::ClientOptions upstreamClientOptions() {
  http::ClientOptions o;
  o.noProxy = true;
  o.followRedirects = true;
  o.maxRedirects = 10;
  o.connectTimeout = std::chrono::seconds(10);
  return o;
}

// The length an answer declares, when it is a plain number.
std::optional<std::size_t> declaredLength(const http::Headers& headers) {
  const std::string v = headers.get("Content-Length");
  if (v.empty() || v.size() > 18 || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return static_cast<std::size_t>(std::stoull(v));
}

// A failed decoder for an upstream answer, told apart from transport errors.
struct UndecodableAnswer {
  std::string encoding;
  std::string cause;
};

}  // namespace

LogFunc standardLogger() {
  return [](std::string_view line) {
    const std::string out = base::stampedLogLine(line);
    // One write per line, so concurrent lines never mix.
    (void)platform::writeAll(2, out);
  };
}

base::Error requireLoopback(std::string_view listen) {
  const auto [host, port] = listenParts(listen);
  (void)port;
  if (host.empty()) {
    return base::errorf(
        "refusing to bind %q: empty host binds all interfaces; the sanitizer holds plaintext secrets and has no auth "
        "— bind 127.0.0.1 or set AllowNonLoopback if it's behind your own authenticated front",
        {listen});
  }
  if (host == "localhost") return {};
  switch (classifyIP(host)) {
    case IPKind::NotIP:
      return base::errorf(
          "refusing to bind %q: host %q is not an IP and not \"localhost\" — can't prove it's loopback; set "
          "AllowNonLoopback to override",
          {listen, host});
    case IPKind::Other:
      return base::errorf(
          "refusing to bind %q: %s is not a loopback address; the sanitizer holds plaintext secrets and has no auth "
          "of its own — set AllowNonLoopback only if it's behind your own authenticated front",
          {listen, host});
    case IPKind::Loopback: break;
  }
  return {};
}

bool probeHealth(const std::string& address, std::chrono::milliseconds limit) {
  http::Client client(http::ClientOptions{.timeout = limit, .noProxy = true});
  auto open = client.open(base::Context(), http::Request("GET", "http://" + address + std::string(kHealthPath)));
  if (!open || (*open)->status() != 200) return false;
  auto head = (*open)->readUpTo(16);
  return head && base::trimSpaceASCII(*head) == "ok";
}

// ---- timers -----------------------------------------------------------------

// One thread per server that cancels requests past their time limits.
struct Server::Timers {
  using Clock = std::chrono::steady_clock;
  // Runs when its time has come: the next time it wants to run, or none.
  using Due = std::function<std::optional<Clock::time_point>()>;
  std::mutex mu;
  std::condition_variable cv;
  std::map<std::uint64_t, std::pair<Clock::time_point, Due>> entries;
  std::uint64_t next = 1;
  // When the timer thread wakes next: an entry due after that needs no
  // wake-up of its own (every request arms its time limit).
  Clock::time_point wakes = Clock::time_point::max();
  bool quit = false;
  std::thread thread;

  Timers() : thread([this] { run(); }) {}
  ~Timers() {
    {
      std::lock_guard lock(mu);
      quit = true;
    }
    cv.notify_all();
    thread.join();
  }

  // Stops `s` once `after` has passed.
  std::uint64_t arm(std::chrono::milliseconds after, std::stop_source s) {
    return arm(after, [s]() mutable -> std::optional<Clock::time_point> {
      s.request_stop();
      return std::nullopt;
    });
  }
  // Runs `due` once `after` has passed, and again when it asks. It runs on
  // the timer thread, with the timers locked: it must not arm or disarm.
  std::uint64_t arm(std::chrono::milliseconds after, Due due) {
    std::lock_guard lock(mu);
    const std::uint64_t id = next++;
    const Clock::time_point at = Clock::now() + after;
    entries.emplace(id, std::make_pair(at, std::move(due)));
    if (at < wakes) {
      wakes = at;
      cv.notify_all();
    }
    return id;
  }
  // Once this returns, the entry's function is not running and never runs.
  void disarm(std::uint64_t id) {
    std::lock_guard lock(mu);
    entries.erase(id);
  }

  void run() {
    std::unique_lock lock(mu);
    while (!quit) {
      auto soonest = entries.end();
      for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (soonest == entries.end() || it->second.first < soonest->second.first) soonest = it;
      }
      const Clock::time_point now = Clock::now();
      if (soonest != entries.end() && soonest->second.first <= now) {
        if (const auto again = soonest->second.second()) {
          soonest->second.first = *again;
        } else {
          entries.erase(soonest);
        }
        continue;
      }
      // A copy: the entry may be disarmed (erased) while this waits. One
      // armed and disarmed again before this thread came round still has
      // its wake-up, so that the next requests' limits, due later, wake
      // nobody.
      Clock::time_point until = soonest == entries.end() ? Clock::time_point::max() : soonest->second.first;
      if (wakes > now) until = std::min(until, wakes);
      wakes = until;
      if (until == Clock::time_point::max()) {
        cv.wait(lock);
      } else {
        cv.wait_until(lock, until);
      }
    }
  }
};

// ---- one proxied request ------------------------------------------------------

// What the steps of one proxied request share: its cancellation (the core's
// stop and the time limit), and what the answer's handling learned.
struct Server::Exchange final : revproxy::CallState {
  using Callback = std::stop_callback<std::function<void()>>;
  explicit Exchange(Timers& t) : timers(t) {}
  ~Exchange() override { disarm(); }
  void disarm() {
    if (timer) timers.disarm(timer);
    timer = 0;
  }

  // From now on the answer is cut when a read of it waits longer than
  // `idle` for the upstream; the request's time limit no longer applies.
  void watchIdle(std::chrono::milliseconds idle) {
    disarm();
    timer = timers.arm(idle, [this, idle]() -> std::optional<Timers::Clock::time_point> {
      const auto since = readingSince.load();
      const auto now = Timers::Clock::now();
      if (since == kNotReading) return now + idle;
      const auto began = Timers::Clock::time_point(Timers::Clock::duration(since));
      if (now - began < idle) return began + idle;
      stop.request_stop();
      return std::nullopt;
    });
  }

  Timers& timers;
  std::stop_source stop;
  std::optional<Callback> fromCore;
  std::uint64_t timer = 0;
  // When the read of the answer now waiting on the upstream began; a read
  // blocked only while the client was slow to take what came is not idle.
  static constexpr Timers::Clock::rep kNotReading = -1;
  std::atomic<Timers::Clock::rep> readingSince{kNotReading};
  bool decoded = false;               // the answer's Content-Encoding was undone
  std::atomic<bool> countRaw{false};  // the answer passes unfiltered: count it as read
};

namespace {

// The upstream answer as the core reads it: decoded when it came encoded,
// and counted when it passes unfiltered.
class UpstreamBody final : public http::ResponseStream {
 public:
  UpstreamBody(std::unique_ptr<http::ResponseStream> inner, std::unique_ptr<BodyDecoder> dec, Server::Exchange& ex,
               std::atomic<std::int64_t>& bytesOut)
      : inner_(std::move(inner)), dec_(std::move(dec)), ex_(ex), bytesOut_(bytesOut) {
    headers_ = inner_->headers();
    if (dec_) {
      headers_.del("Content-Encoding");
      headers_.del("Content-Length");
    }
  }

  // Decodes the first piece, so that a stream whose start is not what its
  // encoding says is refused before any header reaches the client.
  base::Error prime() { return dec_ ? pull() : base::Error(); }

  int status() const override { return inner_->status(); }
  const http::Headers& headers() const override { return headers_; }
  const std::string& url() const override { return inner_->url(); }
  void close() override { inner_->close(); }

  base::Result<std::size_t> read(char* buf, std::size_t n) override {
    ex_.readingSince = std::chrono::steady_clock::now().time_since_epoch().count();
    auto got = readSome(buf, n);
    ex_.readingSince = Server::Exchange::kNotReading;
    return got;
  }

 private:
  base::Result<std::size_t> readSome(char* buf, std::size_t n) {
    std::size_t k = 0;
    if (!dec_) {
      auto got = inner_->read(buf, n);
      if (!got) return got.error();
      k = *got;
    } else {
      while (out_.size() == off_ && !eof_) {
        out_.clear();
        off_ = 0;
        if (base::Error e = pull()) return e;
      }
      k = std::min(n, out_.size() - off_);
      std::memcpy(buf, out_.data() + off_, k);
      off_ += k;
    }
    if (ex_.countRaw.load()) bytesOut_ += static_cast<std::int64_t>(k);
    return k;
  }

  base::Error pull() {
    std::string chunk(kDecodeChunk, '\0');
    auto got = inner_->read(chunk.data(), chunk.size());
    if (!got) return got.error();
    base::Result<std::string> more = std::string();
    if (*got == 0) {
      eof_ = true;
      // An empty body (a HEAD answer, a 204) decodes to nothing.
      if (raw_ == 0) return {};
      more = dec_->finish();
    } else {
      raw_ += *got;
      more = dec_->write(std::string_view(chunk.data(), *got));
    }
    if (!more) return more.error();
    out_.append(*more);
    return {};
  }

  std::unique_ptr<http::ResponseStream> inner_;
  std::unique_ptr<BodyDecoder> dec_;
  Server::Exchange& ex_;
  std::atomic<std::int64_t>& bytesOut_;
  http::Headers headers_;
  std::string out_;
  std::size_t off_ = 0;
  std::size_t raw_ = 0;
  bool eof_ = false;
};

// Passes what the filter before it gives (or the answer itself) and counts
// the bytes that go to the client.
class CountingFilter final : public revproxy::BodyFilter {
 public:
  CountingFilter(std::unique_ptr<revproxy::BodyFilter> inner, std::atomic<std::int64_t>& counter)
      : inner_(std::move(inner)), counter_(counter) {}
  base::Result<std::string> write(std::string_view piece) override {
    return count(inner_ ? inner_->write(piece) : base::Result<std::string>(std::string(piece)));
  }
  base::Result<std::string> finish() override {
    return count(inner_ ? inner_->finish() : base::Result<std::string>(std::string()));
  }
  // Without a filter before it the piece passes as it is, not copied.
  base::Error writeParts(std::string_view piece, std::vector<std::string_view>& parts) override {
    const std::size_t first = parts.size();
    if (!inner_) {
      parts.push_back(piece);
    } else if (base::Error e = inner_->writeParts(piece, parts)) {
      return e;
    }
    for (std::size_t i = first; i < parts.size(); ++i) counter_ += static_cast<std::int64_t>(parts[i].size());
    return {};
  }
  bool holdsWhole() const override { return inner_ && inner_->holdsWhole(); }

 private:
  base::Result<std::string> count(base::Result<std::string> out) {
    if (out) counter_ += static_cast<std::int64_t>(out->size());
    return out;
  }
  std::unique_ptr<revproxy::BodyFilter> inner_;
  std::atomic<std::int64_t>& counter_;
};

}  // namespace

// ---- the server -------------------------------------------------------------------

Server::Server(Config cfg) : cfg_(std::move(cfg)), timers_(std::make_unique<Timers>()) {}

Server::~Server() {
  if (http_) http_->stop(std::chrono::milliseconds(0));
  http_.reset();
}

base::Result<std::shared_ptr<Server>> Server::New(Config cfg) {
  if (cfg.Listen.empty()) cfg.Listen = std::string(kDefaultListen);
  if (cfg.UpstreamBase.empty()) cfg.UpstreamBase = std::string(deployment::kGlobalAPIBase);
  if (!cfg.Detectors) cfg.Detectors = BuiltinDetectors();
  if (!cfg.Logger) cfg.Logger = standardLogger();
  if (cfg.RequestTimeout.count() == 0) cfg.RequestTimeout = kDefaultRequestTimeout;

  auto up = base::parseURL(cfg.UpstreamBase);
  if (!up) return base::errorf("parse upstream %q: %w", {cfg.UpstreamBase, up.error()});
  const std::string scheme = base::toLowerASCII(up->scheme);
  if (scheme != "https" && scheme != "http") return base::errorf("upstream must be http or https, got %q", {scheme});
  if (up->host.empty()) {
    return base::errorf("parse upstream %q: %w", {cfg.UpstreamBase, base::Error::New("missing host")});
  }
  // Secrets go upstream in the clear over plain http: only to this machine.
  if (scheme == "http" && !base::isLoopbackHost(up->hostname()) && classifyIP(up->hostname()) != IPKind::Loopback) {
    return base::errorf("upstream %q uses plain http on a host that is not loopback; use https", {cfg.UpstreamBase});
  }
  if (!cfg.AllowNonLoopback) {
    if (base::Error e = requireLoopback(cfg.Listen)) return e;
  }

  std::shared_ptr<Server> s(new Server(std::move(cfg)));
  s->listenText_ = s->cfg_.Listen;
  s->upstreamHost_ = up->host;
  s->mapping_ = std::make_unique<Mapping>(installKey(s->cfg_.ConfigDir), kMappingCap);
  {
    std::unique_lock lock(s->startedAtMu_);
    s->startedAt_ = std::chrono::steady_clock::now();
  }
  Server* raw = s.get();
  auto forwarder = revproxy::ReverseProxy::New(raw->forwarding());
  if (!forwarder) return forwarder.error();
  s->proxy_ = std::move(*forwarder);
  s->forward_ = s->proxy_->handler();
  server::Handler proxy = [raw](server::Request& req, server::ResponseWriter& w) { raw->handleProxy(req, w); };
  s->proxyHandler_ = s->cfg_.Middleware ? s->cfg_.Middleware(proxy) : proxy;
  return s;
}

void Server::log(std::string_view line) const {
  if (cfg_.Logger) cfg_.Logger(line);
}

base::Result<std::string> Server::Listen() {
  if (http_) return base::Error::New("sanitizer: already listening");
  const auto [host, port] = listenParts(listenText_);
  if (!port) return base::errorf("address %s: missing port in address", {listenText_});
  int portNum = -1;
  if (!port->empty() && port->size() <= 5 && std::all_of(port->begin(), port->end(), ::isdigit)) {
    portNum = std::stoi(*port);
  }
  if (portNum < 0 || portNum > 65535) return base::errorf("address %s: invalid port", {listenText_});
  revproxy::ListenOptions lo;
  server::Options& o = lo.server;
  o.host = host == "localhost" || host.empty() ? "127.0.0.1" : host;
  o.port = static_cast<std::uint16_t>(portNum);
  o.maxBodyBytes = static_cast<std::size_t>(kMaxBodyBytes);
  o.bodyTooLargeText = "proxy: request body exceeds limit";
  // Its own two routes answer even when every connection is taken, so that
  // a flood of clients cannot make it look gone.
  o.servedAtCap = [](const server::Request& r) { return r.path == kHealthPath || r.path == kStatusPath; };
  // Answers held for restoring take room in the same budget.
  o.bodyBudget = budget_;
  o.bodyBudgetWait = revproxy::kDefaultBodyBudgetWait;
  o.readHeaderTimeout = std::chrono::seconds(30);
  lo.allowNonLoopback = cfg_.AllowNonLoopback;
  // Targets that are not a path reach the proxy handler, which counts them
  // and refuses them itself.
  lo.pathsOnly = false;
  const std::string shownHost = o.host;
  auto srv = revproxy::LoopbackProxy::listen(
      std::move(lo), proxy_, [this](server::Request& req, server::ResponseWriter& w) { route(req, w); });
  if (!srv) return srv.error();
  http_ = std::move(*srv);
  const std::string shown = shownHost.find(':') != std::string::npos ? "[" + shownHost + "]" : shownHost;
  const std::string actual = shown + ":" + std::to_string(http_->port());
  if (portNum == 0) listenText_ = actual;
  // Said here, not in Serve: the socket takes connections from this point,
  // and a request's own log lines must not come before this one.
  log(base::goSprintf("sanitizer: listening on http://%s → %s", {listenText_, cfg_.UpstreamBase}));
  return actual;
}

base::Error Server::Serve(const base::Context& ctx) {
  if (served_.exchange(true)) return base::Error::New("sanitizer: a server serves once");
  if (!http_) {
    if (auto bound = Listen(); !bound) return bound.error();
  }
  const std::string address = listenText_;
  if (!cfg_.AllowNonLoopback && classifyIP(http_->host()) != IPKind::Loopback) {
    http_->stop(std::chrono::milliseconds(0));
    return base::errorf(
        "refusing to serve sanitizer on non-loopback listener %s; it holds plaintext secrets and has no auth (set "
        "AllowNonLoopback to override)",
        {address});
  }

  std::stop_source derived;
  std::stop_callback fromCaller(ctx.stopToken(), [&derived] { derived.request_stop(); });
  std::uint64_t deadlineTimer = 0;
  if (const auto& dl = ctx.deadline()) {
    deadlineTimer = timers_->arm(
        std::chrono::duration_cast<std::chrono::milliseconds>(*dl - std::chrono::steady_clock::now()), derived);
  }

  std::mutex mu;
  std::condition_variable_any cv;
  std::jthread watcher;
  if (cfg_.ParentPID > 0) {
    watcher = std::jthread([this, &derived, &mu, &cv] {
      const std::stop_token token = derived.get_token();
      std::unique_lock lock(mu);
      while (!cv.wait_for(lock, token, kParentPoll, [] { return false; })) {
        if (token.stop_requested()) return;
        if (!platform::isAlive(cfg_.ParentPID)) {
          log(base::goSprintf("sanitizer: parent pid %d gone, shutting down", {cfg_.ParentPID}));
          derived.request_stop();
          return;
        }
      }
    });
  }

  {
    std::unique_lock lock(mu);
    cv.wait(lock, derived.get_token(), [] { return false; });
  }
  (void)http_->stop(kShutdownLimit);
  if (watcher.joinable()) watcher.join();
  if (deadlineTimer) timers_->disarm(deadlineTimer);
  mapping_->Reset();
  return {};
}

// Parts of a body that went upstream unscanned: the reason and the length,
// never the content. A body that is not JSON at all has its own warning.
void Server::logUnscanned(const server::Request& req, const std::vector<Unscanned>& skipped) const {
  for (const Unscanned& u : skipped) {
    if (u.Reason == UnscannedReason::NotJSON) continue;
    log(base::goSprintf("sanitizer: %s %s: %d bytes in %d parts forwarded unscanned (%s)",
                        {req.method, req.path, u.Bytes, u.Count, unscannedReasonText(u.Reason)}));
  }
}

server::Handler Server::handler() {
  return [self = shared_from_this()](server::Request& req, server::ResponseWriter& w) { self->route(req, w); };
}

HoldLimits Server::holdLimits() const {
  return HoldLimits{
      .maxBytes = static_cast<std::size_t>(kMaxBodyBytes), .budget = budget_, .wait = revproxy::kDefaultBodyBudgetWait};
}

StatsSnapshot Server::stats() const { return {requests_.load(), sanitised_.load(), bytesIn_.load(), bytesOut_.load()}; }

std::string Server::statusJSON() const {
  std::chrono::steady_clock::time_point started;
  {
    std::shared_lock lock(startedAtMu_);
    started = startedAt_;
  }
  const auto uptime =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
  base::Record r;
  r.set("listen", listenText_)
      .set("upstream", cfg_.UpstreamBase)
      .set("uptime_seconds", static_cast<std::int64_t>(uptime))
      .set("requests", requests_.load())
      .set("sanitised_requests", sanitised_.load())
      .set("bytes_in", bytesIn_.load())
      .set("bytes_out", bytesOut_.load())
      .set("mapping_size", mapping_->Size())
      .set("mapping_evictions", mapping_->Evictions());
  return r.marshal();
}

void Server::route(server::Request& req, server::ResponseWriter& w) {
  if (revproxy::isOriginForm(req.target)) {
    const std::string clean = cleanRequestPath(req.path);
    if (clean != req.path) {
      w.headers().set("Location", clean + (req.query.empty() ? "" : "?" + req.query));
      w.headers().set("Content-Type", "text/plain; charset=utf-8");
      (void)w.writeHeader(301);
      (void)w.write("Moved Permanently\n");
      return;
    }
  }
  if (req.path == kStatusPath) {
    w.headers().set("Content-Type", "application/json");
    (void)w.writeHeader(200);
    (void)w.write(statusJSON());
    return;
  }
  if (req.path == kHealthPath) {
    w.headers().set("Content-Type", "text/plain");
    (void)w.writeHeader(200);
    (void)w.write("ok");
    return;
  }
  proxyHandler_(req, w);
}

void Server::handleProxy(server::Request& req, server::ResponseWriter& w) {
  ++requests_;
  bytesIn_ += static_cast<std::int64_t>(req.body.size());

  // A compressed body is opened first: what cannot be opened cannot be
  // scanned, and is refused rather than forwarded unmasked.
  const std::string encValue = contentEncodingOf(req.headers);
  const std::string enc = lowerTrim(encValue);
  if (!enc.empty() && enc != "identity" && !req.body.empty()) {
    auto decoded = decodeBody(enc, req.body);
    if (!decoded) {
      plainError(w, 415,
                 "proxy: refusing to forward a " + enc + "-encoded request body that can't be sanitised: " +
                     decoded.error().message() + std::string(kSendReadableCoding));
      return;
    }
    req.body = std::move(*decoded);
  }
  req.headers.del("Content-Encoding");
  req.headers.del("Accept-Encoding");

  if (revproxy::isOriginForm(req.target) && !req.body.empty()) {
    // The relay reads the path decoded: so is the protocol told. It may
    // route by that path as it is or cleaned first ("/v1/messages/../x" is a
    // messages path to one, not to the other): a body that either reading
    // sends to a protocol is scanned, by the protocol of the path as it is
    // where both have one.
    auto path = base::pathUnescape(req.path);
    if (!path) {
      plainError(w, 400, "proxy: refusing to forward a request whose path can't be decoded: " + path.error().message());
      return;
    }
    const Protocol* proto = pickProtocol(*path);
    if (proto == nullptr) proto = pickProtocol(cleanRequestPath(*path));
    if (proto != nullptr) {
      // A body the walk cannot read is refused rather than forwarded with
      // its secrets in it. With no detector there is nothing to mask: a
      // body that is no JSON, or holds more than one value, then goes on as
      // it came, with the warning.
      const auto refuse = [&](int status, const std::string& why) {
        plainError(w, status, "proxy: refusing to forward a request body " + why + std::string(kSendReadableJSON));
      };
      if (detecting()) {
        if (const std::string coding = otherTransferCoding(req.headers); !coding.empty()) {
          refuse(415, "in transfer coding \"" + coding + "\" that can't be sanitised");
          return;
        }
        if (const std::string charset = unreadableCharset(req.headers); !charset.empty()) {
          refuse(415, "in charset " + charset + " that can't be sanitised");
          return;
        }
      }
      if (!looksJSON(req.body) && !detecting()) {
        log(base::goSprintf(
            "sanitizer: WARNING %s %s has a non-JSON body (%d bytes) — it is forwarded WITHOUT sanitisation; secrets "
            "in multipart/form/binary payloads are not detected",
            {req.method, req.path, req.body.size()}));
      }
      const std::int64_t before = mapping_->Size();
      auto rewritten = proto->RewriteRequest(req.body, *cfg_.Detectors, *mapping_);
      if (!rewritten) {
        if (base::as<UndecodableBody>(rewritten.error())) {
          refuse(400, "that can't be sanitised: " + rewritten.error().message());
          return;
        }
        plainError(w, 502, "proxy: rewrite body: " + rewritten.error().message());
        return;
      }
      if (detecting()) {
        for (const Unscanned& u : rewritten->Skipped) {
          if (u.Reason == UnscannedReason::NotJSON) {
            refuse(400, "that can't be sanitised: not UTF-8 JSON");
            return;
          }
          if (u.Reason == UnscannedReason::AfterFirstValue) {
            refuse(400, "that can't be sanitised: data after the first JSON value");
            return;
          }
        }
      }
      logUnscanned(req, rewritten->Skipped);
      if (rewritten->Changed) req.body = std::move(rewritten->Body);
      if (mapping_->Size() > before) ++sanitised_;
    }
  }

  forward_(req, w);
}

revproxy::Config Server::forwarding() {
  revproxy::Config pc;
  pc.upstream = cfg_.UpstreamBase;
  pc.client = upstreamClientOptions();
  pc.begin = [this](server::Request&) { return std::make_unique<Exchange>(*timers_); };
  pc.send = [this](const base::Context& ctx, http::Request&& out,
                   revproxy::Call& call) -> base::Result<std::unique_ptr<http::ResponseStream>> {
    Exchange& ex = call.stateAs<Exchange>();
    ex.fromCore.emplace(ctx.stopToken(), [ex_ = &ex] { ex_->stop.request_stop(); });
    if (cfg_.RequestTimeout.count() > 0) ex.timer = timers_->arm(cfg_.RequestTimeout, ex.stop);
    auto opened = call.client.open(base::Context().withStop(ex.stop.get_token()), std::move(out));
    if (!opened) return opened.error();
    std::unique_ptr<BodyDecoder> dec;
    const std::string value = contentEncodingOf((*opened)->headers());
    const std::string respEnc = lowerTrim(value);
    if (!respEnc.empty() && respEnc != "identity") {
      auto made = BodyDecoder::New(respEnc);
      if (!made) return base::Error::WithPayload("decode answer", UndecodableAnswer{value, made.error().message()});
      dec = std::move(*made);
      ex.decoded = true;
    }
    auto body = std::make_unique<UpstreamBody>(std::move(*opened), std::move(dec), ex, bytesOut_);
    if (base::Error e = body->prime()) {
      body->close();
      return base::Error::WithPayload("decode answer", UndecodableAnswer{value, e.message()});
    }
    return std::unique_ptr<http::ResponseStream>(std::move(body));
  };
  pc.onResponse = [this](revproxy::Call& call, revproxy::Answer& answer) {
    Exchange& ex = call.stateAs<Exchange>();
    const std::string ct = answer.headers.get("Content-Type");
    const bool sse = isSSEContentType(ct);
    // Streams run for as long as the model writes, but not for longer than
    // the request's time limit without a byte.
    if (sse) {
      ex.disarm();
      if (cfg_.RequestTimeout.count() > 0) ex.watchIdle(cfg_.RequestTimeout);
    }
    answer.headers.del("Content-Encoding");
    std::vector<std::unique_ptr<revproxy::BodyFilter>> filters;
    if (claudeGuardApplies(cfg_.GuardClaudeToolCorruption, call.request.path, answer.status, ct)) {
      filters.push_back(claudeGuardFilter());
      ex.decoded = true;
    }
    if (isBinaryContentType(ct)) {
      if (!ex.decoded && filters.empty()) {
        ex.countRaw = true;
        return;  // byte for byte, Content-Length kept
      }
    } else if (sse) {
      if (detecting()) filters.push_back(sseRestoreFilter(*mapping_));
    } else if (mapping_->Size() > 0 && isJSONArrayStream(call.request.path, ct)) {
      // A stream of JSON values in one array goes on element by element.
      filters.push_back(jsonArrayRestoreFilter(*mapping_));
    } else if (mapping_->Size() > 0) {
      // Held whole only when it may quote a placeholder: with nothing in the
      // mapping there is nothing to put back. (A request's placeholders are
      // in the mapping before the request goes upstream.)
      filters.push_back(
          heldRestoreFilter(*mapping_, ct, declaredLength(answer.headers), holdLimits(), ex.stop.get_token()));
    }
    answer.filters.push_back(std::make_unique<CountingFilter>(revproxy::chainFilters(std::move(filters)), bytesOut_));
  };
  pc.onFailure = [this](const revproxy::Failure& f, server::ResponseWriter& fw, revproxy::Call&) {
    log(base::goSprintf("sanitizer: upstream %s %s via %s failed: %v", {f.method, f.path, f.host, f.error}));
    if (fw.headerWritten()) return;
    if (const auto* u = base::as<UndecodableAnswer>(f.error)) {
      plainError(fw, 502, "proxy: cannot decode " + u->encoding + " upstream response: " + u->cause);
      return;
    }
    if (const auto* held = base::as<AnswerNotHeld>(f.error)) {
      plainError(fw, held->status, "proxy: " + f.error.message());
      return;
    }
    plainError(fw, 502, "proxy: upstream: " + f.error.message());
  };
  return pc;
}

}  // namespace tollvane::sanitizer
