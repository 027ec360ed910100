#include "base/http.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/gofmt.h"
#include "base/tls_init.h"
#include "base/url.h"

namespace tollvane::base::http {

const Sentinel ErrHostNotFound{"no such host"};
const Sentinel ErrConnectionRefused{"connection refused"};
const Sentinel ErrCouldNotConnect{"could not connect"};
const Sentinel ErrTLS{"tls handshake failed"};
const Sentinel ErrConnectionLost{"connection lost"};
const Sentinel ErrTimeout{"timeout"};
const Sentinel ErrBodyTooLarge{"http: body exceeds limit"};
const Sentinel ErrLineTooLong{"http: line too long"};

// ---------------------------------------------------------------- headers --

bool headerNameEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

void Headers::set(std::string_view name, std::string value) {
  del(name);
  items_.emplace_back(std::string(name), std::move(value));
}

void Headers::add(std::string_view name, std::string value) {
  items_.emplace_back(std::string(name), std::move(value));
}

void Headers::del(std::string_view name) {
  std::erase_if(items_, [&](const Item& it) { return headerNameEqual(it.first, name); });
}

std::string Headers::get(std::string_view name) const {
  for (const auto& it : items_) {
    if (headerNameEqual(it.first, name)) return it.second;
  }
  return {};
}

bool Headers::has(std::string_view name) const {
  return std::any_of(items_.begin(), items_.end(), [&](const Item& it) { return headerNameEqual(it.first, name); });
}

std::vector<std::string> Headers::values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& it : items_) {
    if (headerNameEqual(it.first, name)) out.push_back(it.second);
  }
  return out;
}

// ------------------------------------------------------------ the client --

namespace {

// libcurl's entry points, reached through curl() so that its global set-up
// has run before the first call. The list names each function once: curl_<name>.
#define TV_CURL_FUNCTIONS(X)                                                                               \
  X(easy_init)                                                                                             \
  X(easy_cleanup)                                                                                          \
  X(easy_reset)                                                                                            \
  X(easy_setopt)                                                                                           \
  X(easy_getinfo)                                                                                          \
  X(easy_pause) X(easy_strerror) X(multi_init) X(multi_cleanup) X(multi_add_handle) X(multi_remove_handle) \
      X(multi_perform) X(multi_poll) X(multi_wakeup) X(multi_info_read) X(multi_strerror) X(share_init)    \
          X(share_cleanup) X(share_setopt) X(slist_append) X(slist_free_all)

struct CurlLibrary {
#define TV_CURL_MEMBER(name) static constexpr auto& name = ::curl_##name;
  TV_CURL_FUNCTIONS(TV_CURL_MEMBER)
#undef TV_CURL_MEMBER
};
#undef TV_CURL_FUNCTIONS

const CurlLibrary& curl() {
  static const CurlLibrary lib = [] {
    tls::runDeferringOpenSSLInit([] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return CurlLibrary{};
  }();
  return lib;
}

// A header name is an HTTP token; a value holds no control byte but tab. A
// line break in either would let a value (a key, a token) add headers of its own.
bool validHeaderName(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos)
      return false;
  }
  return true;
}

bool validHeaderValue(std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// The request headers that carry a credential. A redirect away from the
// first request's origin (scheme, host and port) takes none of them along,
// nor does any redirect after it.
bool isCredentialHeader(std::string_view name) {
  static constexpr std::string_view kCredentials[] = {"Authorization", "Proxy-Authorization", "Cookie", "X-Api-Key",
                                                      "Api-Key",       "X-Goog-Api-Key"};
  return std::any_of(std::begin(kCredentials), std::end(kCredentials),
                     [&](std::string_view c) { return headerNameEqual(name, c); });
}

// Scheme, host and port: two URLs with the same origin reach the same server.
std::string originOf(const URL& u) {
  std::string port = u.port();
  if (port.empty()) port = u.scheme == "https" ? "443" : "80";
  std::string host = u.hostname();
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
  return u.scheme + "://[" + host + "]:" + port;
}

bool isRedirectStatus(int s) { return s == 301 || s == 302 || s == 303 || s == 307 || s == 308; }

}  // namespace

// A transfer's handles: the request's own, and the one that drives it (with
// its wake-up socket pair). Both are kept for the client's next request.
struct Handles {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
};

// What the client's streams share: options, the connection cache, the
// cookie jar, the handles of finished transfers. Kept alive by every open
// stream.
struct ClientState {
  ClientOptions options;
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  // Handles of finished transfers, at most kKeptHandles: a new request takes
  // them instead of making a driver with its socket pair and a receive
  // buffer each time.
  static constexpr std::size_t kKeptHandles = 16;
  std::mutex idleMu;
  std::vector<Handles> idle;

  Handles take() {
    {
      std::lock_guard lock(idleMu);
      if (!idle.empty()) {
        Handles h = idle.back();
        idle.pop_back();
        return h;
      }
    }
    return {curl().easy_init(), curl().multi_init()};
  }
  // The easy handle is no longer in its multi handle. Kept, it forgets its
  // options at once: they point into the stream that is going away. Those of
  // a client with a cookie jar are not kept: forgetting its options leaves
  // the list of cookie files libcurl keeps for it behind.
  void giveBack(Handles h) {
    if (h.easy && h.multi && !options.cookieJar) {
      curl().easy_reset(h.easy);
      std::lock_guard lock(idleMu);
      if (idle.size() < kKeptHandles) {
        idle.push_back(h);
        return;
      }
    }
    release(h);
  }
  static void release(Handles h) {
    if (h.easy) curl().easy_cleanup(h.easy);
    if (h.multi) curl().multi_cleanup(h.multi);
  }

  explicit ClientState(ClientOptions o) : options(std::move(o)) {
    share = curl().share_init();
    curl().share_setopt(share, CURLSHOPT_LOCKFUNC, &ClientState::lock);
    curl().share_setopt(share, CURLSHOPT_UNLOCKFUNC, &ClientState::unlock);
    curl().share_setopt(share, CURLSHOPT_USERDATA, this);
    curl().share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl().share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    if (options.cookieJar) curl().share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  }
  ~ClientState() {
    // The easy handles use the share: they go first.
    for (Handles h : idle) release(h);
    if (share) curl().share_cleanup(share);
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* p) {
    static_cast<ClientState*>(p)->locks[static_cast<std::size_t>(data) % CURL_LOCK_DATA_LAST].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* p) {
    static_cast<ClientState*>(p)->locks[static_cast<std::size_t>(data) % CURL_LOCK_DATA_LAST].unlock();
  }
};

struct Client::Impl {
  std::shared_ptr<ClientState> state;
};

namespace {

// Runs after OpenSSL built the chain: verifies it against the trust store and
// the host name sent in the handshake, then hands the verified chain to the hook.
int certVerify(X509_STORE_CTX* sctx, void* arg) {
  auto* state = static_cast<ClientState*>(arg);
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(sctx, SSL_get_ex_data_X509_STORE_CTX_idx()));
  const char* sni = ssl ? SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name) : nullptr;
  std::string serverName = sni ? sni : "";
  if (!serverName.empty()) {
    X509_VERIFY_PARAM_set1_host(X509_STORE_CTX_get0_param(sctx), serverName.c_str(), 0);
  }
  if (X509_verify_cert(sctx) <= 0) return 0;
  VerifiedConnection vc;
  vc.serverName = serverName;
  if (auto* chain = X509_STORE_CTX_get0_chain(sctx)) {
    for (int i = 0; i < sk_X509_num(chain); ++i) {
      auto* cert = sk_X509_value(chain, i);
      int len = i2d_X509(cert, nullptr);
      if (len <= 0) continue;
      std::string der(static_cast<std::size_t>(len), '\0');
      auto* out = reinterpret_cast<unsigned char*>(der.data());
      i2d_X509(cert, &out);
      vc.chainDER.push_back(std::move(der));
    }
  }
  if (state->options.verify) {
    if (Error e = state->options.verify(vc)) {
      X509_STORE_CTX_set_error(sctx, X509_V_ERR_APPLICATION_VERIFICATION);
      return 0;
    }
  }
  return 1;
}

CURLcode sslCtxHook(CURL*, void* sslctx, void* arg) {
  SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(sslctx), certVerify, arg);
  return CURLE_OK;
}

// What a transfer reads and sends at a time.
constexpr std::size_t kReceiveBuffer = 128 * 1024;
constexpr std::size_t kSmallReceiveBuffer = 16 * 1024;
constexpr std::size_t kSendBuffer = 512 * 1024;

class CurlStream final : public ResponseStream {
 public:
  CurlStream(std::shared_ptr<ClientState> state, Context ctx) : state_(std::move(state)), ctx_(std::move(ctx)) {}

  ~CurlStream() override { cleanup(); }

  // The body to send, taken over before start() (which then copies nothing).
  void adoptBody(std::string body) {
    body_ = std::move(body);
    bodyAdopted_ = true;
  }

  Error start(const Request& req) {
    method_ = req.method.empty() ? "GET" : req.method;
    url_ = req.url;
    requested_ = {url_};
    auto parts = parseURL(req.url);
    if (!parts.ok()) return parts.error();
    if (parts->scheme != "http" && parts->scheme != "https") {
      return Error::New(goSprintf("%s %q: unsupported protocol scheme %q", {goMethod(), url_, parts->scheme}));
    }
    if (parts->host.empty()) return Error::New(goSprintf("%s %q: http: no Host in request URL", {goMethod(), url_}));
    for (const auto& [name, value] : req.headers.items()) {
      if (!validHeaderName(name))
        return Error::New(goSprintf("%s %q: net/http: invalid header field name %q", {goMethod(), url_, name}));
      if (!validHeaderValue(value))
        return Error::New(goSprintf("%s %q: net/http: invalid header field value for %q", {goMethod(), url_, name}));
    }
    origin_ = originOf(*parts);
    headersOut_ = req.headers;
    hasBody_ = req.body.has_value();
    const Handles h = state_->take();
    easy_ = h.easy;
    multi_ = h.multi;
    if (!easy_ || !multi_) return Error::New("http: cannot create a transfer");
    const ClientOptions& o = state_->options;
    errbuf_[0] = '\0';
    curl().easy_setopt(easy_, CURLOPT_ERRORBUFFER, errbuf_);
    curl().easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl().easy_setopt(easy_, CURLOPT_SHARE, state_->share);
    curl().easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, leg by leg, not by libcurl: it would send
    // every header the caller set to wherever the redirect points, keys in
    // headers of their own included.
    curl().easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl().easy_setopt(easy_, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    // HTTP/1.1 only: connections are shared between transfers driven from
    // different threads, which multiplexed HTTP/2 connections do not allow.
    curl().easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl().easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl().easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    curl().easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!o.caFile.empty()) curl().easy_setopt(easy_, CURLOPT_CAINFO, o.caFile.c_str());
    if (o.verify) {
      curl().easy_setopt(easy_, CURLOPT_SSL_CTX_FUNCTION, &sslCtxHook);
      curl().easy_setopt(easy_, CURLOPT_SSL_CTX_DATA, state_.get());
      // Every new connection gets a full handshake, so the hook sees its chain.
      curl().easy_setopt(easy_, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    }
    if (o.cookieJar) curl().easy_setopt(easy_, CURLOPT_COOKIEFILE, "");
    for (const auto& c : o.connectTo) connectTo_ = curl().slist_append(connectTo_, c.c_str());
    if (connectTo_) curl().easy_setopt(easy_, CURLOPT_CONNECT_TO, connectTo_);
    if (o.noProxy) {
      curl().easy_setopt(easy_, CURLOPT_PROXY, "");
    } else if (!o.proxy.empty()) {
      curl().easy_setopt(easy_, CURLOPT_PROXY, o.proxy.c_str());
    } else {
      // Loopback is never sent through a proxy from the environment.
      std::string np = envValue("NO_PROXY");
      if (np.empty()) np = envValue("no_proxy");
      if (np != "*") np += std::string(np.empty() ? "" : ",") + "localhost,127.0.0.1,::1";
      noProxyList_ = np;
      curl().easy_setopt(easy_, CURLOPT_NOPROXY, noProxyList_.c_str());
    }
    auto timeout = req.timeout.count() != 0 ? req.timeout : o.timeout;
    if (timeout.count() > 0) curl().easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    if (o.connectTimeout.count() > 0) {
      curl().easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connectTimeout.count()));
    }
    if (req.body && !bodyAdopted_) body_ = *req.body;

    // Large answers and bodies come and go in large pieces: fewer reads,
    // polls and callbacks than libcurl's 16 KiB and 64 KiB. A small answer
    // keeps the 16 KiB, which malloc takes from the heap instead of mapping.
    curl().easy_setopt(easy_, CURLOPT_BUFFERSIZE,
                       static_cast<long>(req.smallReply ? kSmallReceiveBuffer : kReceiveBuffer));
    curl().easy_setopt(easy_, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(kSendBuffer));
    curl().easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlStream::onHeader);
    curl().easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl().easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlStream::onData);
    curl().easy_setopt(easy_, CURLOPT_WRITEDATA, this);

    if (ctx_.stopToken().stop_possible()) {
      CURLM* m = multi_;
      wake_.emplace(ctx_.stopToken(), [m] { curl().multi_wakeup(m); });
    }
    setLeg(*parts);
    for (;;) {
      while (!headersDone_ && !done_) {
        if (Error e = pump()) return e;
      }
      if (!(done_ && result_ == CURLE_OK && redirecting_)) break;
      if (Error e = followRedirect()) return e;
    }
    // A failure after the headers arrived belongs to the body: reads report it.
    if (done_ && result_ != CURLE_OK && !headersDone_) return transferError();
    return {};
  }

  int status() const override { return status_; }
  const Headers& headers() const override { return headers_in_; }
  const std::string& url() const override {
    if (easy_ && effectiveURL_.empty()) {
      char* u = nullptr;
      curl().easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &u);
      if (u) effectiveURL_ = u;
    }
    return effectiveURL_.empty() ? url_ : effectiveURL_;
  }

  Result<std::size_t> read(char* buf, std::size_t n) override {
    if (n == 0) return std::size_t{0};
    while (true) {
      if (!pending_.empty()) {
        std::size_t k = std::min(n, pending_.size());
        std::memcpy(buf, pending_.data(), k);
        pending_.erase(0, k);
        return k;
      }
      if (off_ < data_.size()) {
        std::size_t k = std::min(n, data_.size() - off_);
        std::memcpy(buf, data_.data() + off_, k);
        off_ += k;
        if (off_ == data_.size()) {
          data_.clear();
          off_ = 0;
        }
        return k;
      }
      if (closed_) return std::size_t{0};
      if (done_) {
        if (result_ != CURLE_OK) return transferError();
        return std::size_t{0};
      }
      // Nothing is queued: what the transfer held back while nobody read,
      // or receives next, goes straight into the caller's buffer.
      target_ = buf;
      targetRoom_ = n;
      targetGot_ = 0;
      if (paused_) {
        paused_ = false;
        curl().easy_pause(easy_, CURLPAUSE_CONT);  // may hand over what it held at once
      }
      // What it held is topped up with what the connection has ready (a
      // read waits only while it has nothing): a held remainder alone would
      // make every other piece a small one.
      Error e = pump();
      target_ = nullptr;
      if (targetGot_ > 0) return targetGot_;
      if (e) return e;
    }
  }

  void close() override {
    closed_ = true;
    cleanup();
    data_.clear();
    pending_.clear();
  }

 private:
  // Sets the address, method, body and headers of the next request of the
  // transfer, and starts it.
  void setLeg(const URL& target) {
    const ClientOptions& o = state_->options;
    if (target.scheme == "https") tls::ensureOpenSSLInit();
    curl().easy_setopt(easy_, CURLOPT_URL, url_.c_str());
    if (!o.noProxy && o.proxy.empty()) {
      // An empty proxy for loopback; the environment's (none given) elsewhere.
      const bool loopback = base::isLoopbackHost(target.hostname());
      curl().easy_setopt(easy_, CURLOPT_PROXY, loopback ? "" : static_cast<const char*>(nullptr));
    }

    if (method_ == "GET" && !hasBody_) {
      curl().easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
      curl().easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    } else if (method_ == "HEAD") {
      curl().easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    } else if (hasBody_ || method_ == "POST" || method_ == "PUT" || method_ == "PATCH") {
      // The body goes through a reader that can only be rewound once the
      // server has answered (a redirect, an authentication round): libcurl
      // silently resends a request whose reused connection died before any
      // reply, and the server may already have acted on the first copy. With
      // the rewind refused that resend fails instead, so such requests may
      // still reuse idle connections.
      curl().easy_setopt(easy_, CURLOPT_POST, 1L);
      curl().easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
      curl().easy_setopt(easy_, CURLOPT_READFUNCTION, &CurlStream::onSend);
      curl().easy_setopt(easy_, CURLOPT_READDATA, this);
      curl().easy_setopt(easy_, CURLOPT_SEEKFUNCTION, &CurlStream::onRewind);
      curl().easy_setopt(easy_, CURLOPT_SEEKDATA, this);
      if (method_ != "POST") curl().easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method_.c_str());
    } else {
      curl().easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method_.c_str());
    }
    // A request that may not be replayed and has no body to refuse the
    // rewind with goes out on a fresh connection, for the same reason.
    const bool replayable = method_ == "GET" || method_ == "HEAD" || method_ == "OPTIONS" || method_ == "TRACE";
    curl().easy_setopt(easy_, CURLOPT_FRESH_CONNECT, !replayable && body_.empty() ? 1L : 0L);

    if (headers_) curl().slist_free_all(headers_);
    headers_ = nullptr;
    bool hasContentType = false;
    for (const auto& [name, value] : headersOut_.items()) {
      if (headerNameEqual(name, "Content-Type")) hasContentType = true;
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      headers_ = curl().slist_append(headers_, line.c_str());
    }
    headers_ = curl().slist_append(headers_, "Expect:");
    if (!hasContentType && (hasBody_ || method_ == "POST")) headers_ = curl().slist_append(headers_, "Content-Type:");
    curl().easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);

    sent_ = 0;
    answered_ = false;
    status_ = 0;
    headers_in_ = Headers();
    redirecting_ = false;
    done_ = false;
    result_ = CURLE_OK;
    errbuf_[0] = '\0';
    curl().multi_add_handle(multi_, easy_);
    added_ = true;
  }

  // The answer was a redirect: the next leg goes where it points. A leg that
  // leaves the first request's origin (scheme, host and port) carries none
  // of the caller's credential headers, nor does any leg after it.
  Error followRedirect() {
    const ClientOptions& o = state_->options;
    char* location = nullptr;
    curl().easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &location);
    if (!location) return Error::New(goSprintf("%s %q: failed to parse Location header", {goMethod(), url_}));
    const std::string next = location;
    if (o.redirectPolicy) {
      if (Error e = o.redirectPolicy(next, requested_)) return e;
    }
    if (redirects_ >= o.maxRedirects) {
      return Error::New(goSprintf("%s %q: stopped after %d redirects", {goMethod(), next, o.maxRedirects}));
    }
    ++redirects_;
    auto target = parseURL(next);
    if (!target.ok())
      return Error::Wrapf(target.error(), goSprintf("%s %q: %s", {goMethod(), url_, target.error().message()}));
    if (target->scheme != "http" && target->scheme != "https") {
      return Error::New(goSprintf("%s %q: unsupported protocol scheme %q", {goMethod(), next, target->scheme}));
    }
    if (originOf(*target) != origin_) {
      Headers kept;
      for (const auto& [name, value] : headersOut_.items()) {
        if (!isCredentialHeader(name)) kept.add(name, value);
      }
      headersOut_ = std::move(kept);
    }
    // 301, 302 and 303 turn the request into a GET without a body; 307 and
    // 308 repeat it as it was.
    if ((status_ == 301 || status_ == 302 || status_ == 303) && method_ != "GET" && method_ != "HEAD") {
      method_ = "GET";
      hasBody_ = false;
      body_.clear();
    }
    curl().multi_remove_handle(multi_, easy_);
    added_ = false;
    url_ = next;
    requested_.push_back(url_);
    setLeg(*target);
    return {};
  }

  std::string goMethod() const {
    // Go's error texts name the method in title case ("Get", "Post").
    std::string m;
    for (std::size_t i = 0; i < method_.size(); ++i) {
      m.push_back(i == 0 ? method_[i] : static_cast<char>(std::tolower(static_cast<unsigned char>(method_[i]))));
    }
    return m;
  }

  void cleanup() {
    wake_.reset();
    if (multi_ && easy_ && added_) curl().multi_remove_handle(multi_, easy_);
    added_ = false;
    if (easy_) {
      if (effectiveURL_.empty()) {
        char* u = nullptr;
        curl().easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &u);
        if (u) effectiveURL_ = u;
      }
    }
    if (easy_ || multi_) state_->giveBack({easy_, multi_});
    easy_ = nullptr;
    multi_ = nullptr;
    if (headers_) curl().slist_free_all(headers_);
    if (connectTo_) curl().slist_free_all(connectTo_);
    headers_ = nullptr;
    connectTo_ = nullptr;
  }

  // One round of the transfer: runs it, then waits for the socket, a wake-up
  // (cancellation) or a short tick.
  Error pump() {
    if (Error e = ctx_.err()) return cancelled(e);
    int running = 0;
    CURLMcode mc = curl().multi_perform(multi_, &running);
    if (mc != CURLM_OK) return Error::New(goSprintf("%s %q: %s", {goMethod(), url_, curl().multi_strerror(mc)}));
    int left = 0;
    while (CURLMsg* msg = curl().multi_info_read(multi_, &left)) {
      if (msg->msg == CURLMSG_DONE) {
        done_ = true;
        result_ = msg->data.result;
        // What the system said of a connection that failed (refused …).
        long osErrno = 0;
        if (result_ != CURLE_OK && curl().easy_getinfo(easy_, CURLINFO_OS_ERRNO, &osErrno) == CURLE_OK)
          osErrno_ = static_cast<int>(osErrno);
      }
    }
    if (done_ || targetGot_ > 0 || (headersDone_ && (data_.size() > off_ || paused_))) return {};
    int waitMs = 1000;
    if (const auto& dl = ctx_.deadline()) {
      auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(*dl - Context::Clock::now()).count();
      waitMs = static_cast<int>(std::clamp<long long>(left_ms + 1, 0, 1000));
    }
    mc = curl().multi_poll(multi_, nullptr, 0, waitMs, nullptr);
    if (mc != CURLM_OK) return Error::New(goSprintf("%s %q: %s", {goMethod(), url_, curl().multi_strerror(mc)}));
    if (Error e = ctx_.err()) return cancelled(e);
    return {};
  }

  Error cancelled(const Error& cause) {
    Error e = Error::Wrapf(cause, goSprintf("%s %q: %s", {goMethod(), url_, cause.message()}));
    cleanup();
    done_ = true;
    result_ = CURLE_ABORTED_BY_CALLBACK;
    cancelErr_ = e;
    return e;
  }

  Error transferError() const {
    if (cancelErr_) return cancelErr_;
    std::string detail = errbuf_[0] ? std::string(errbuf_) : std::string(curl().easy_strerror(result_));
    std::string text = goSprintf("%s %q: %s", {goMethod(), url_, detail});
    switch (result_) {
      case CURLE_COULDNT_RESOLVE_HOST: return Error::Wrapf(ErrHostNotFound, text);
      case CURLE_OPERATION_TIMEDOUT: return Error::Wrapf(ErrTimeout, text);
      case CURLE_COULDNT_CONNECT:
        return Error::Wrapf(osErrno_ == ECONNREFUSED ? ErrConnectionRefused : ErrCouldNotConnect, text);
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CERTPROBLEM:
      case CURLE_SSL_CIPHER:
      case CURLE_SSL_CACERT_BADFILE:
      case CURLE_SSL_ISSUER_ERROR:
      case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      case CURLE_SSL_INVALIDCERTSTATUS:
      case CURLE_SSL_ENGINE_INITFAILED: return Error::Wrapf(ErrTLS, text);
      case CURLE_GOT_NOTHING:
      case CURLE_RECV_ERROR:
      case CURLE_SEND_ERROR:
      case CURLE_PARTIAL_FILE: return Error::Wrapf(ErrConnectionLost, text);
      default: return Error::New(text);
    }
  }

  static std::size_t onSend(char* buf, std::size_t size, std::size_t n, void* self_) {
    auto* self = static_cast<CurlStream*>(self_);
    const std::size_t k = std::min(size * n, self->body_.size() - self->sent_);
    std::memcpy(buf, self->body_.data() + self->sent_, k);
    self->sent_ += k;
    return k;
  }

  static int onRewind(void* self_, curl_off_t offset, int origin) {
    auto* self = static_cast<CurlStream*>(self_);
    if (offset == 0 && origin == SEEK_SET && self->sent_ == 0) return CURL_SEEKFUNC_OK;  // nothing sent yet
    if (!self->answered_) return CURL_SEEKFUNC_CANTSEEK;
    if (origin != SEEK_SET || offset < 0 || static_cast<std::size_t>(offset) > self->body_.size()) {
      return CURL_SEEKFUNC_FAIL;
    }
    self->sent_ = static_cast<std::size_t>(offset);
    self->answered_ = false;  // the next leg must be answered before another rewind
    return CURL_SEEKFUNC_OK;
  }

  static std::size_t onHeader(char* ptr, std::size_t size, std::size_t n, void* self_) {
    auto* self = static_cast<CurlStream*>(self_);
    self->answered_ = true;
    std::string_view line(ptr, size * n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.rfind("HTTP/", 0) == 0) {
      self->headers_in_ = Headers();
      self->status_ = 0;
      auto sp = line.find(' ');
      if (sp != std::string_view::npos) self->status_ = std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
      return size * n;
    }
    if (line.empty()) {
      const int s = self->status_;
      self->redirecting_ =
          self->state_->options.followRedirects && isRedirectStatus(s) && self->headers_in_.has("Location");
      if (s >= 200 && !self->redirecting_) self->headersDone_ = true;
      return size * n;
    }
    if (line.front() == ' ' || line.front() == '\t') return size * n;  // obsolete folding: ignored
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return size * n;
    std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    self->headers_in_.add(name, std::string(value));
    return size * n;
  }

  // The body's bytes go into the buffer of the read waiting for them. While
  // no read waits, or once its buffer has what fits, the transfer pauses and
  // holds them: the peer's bytes are taken only as fast as they are read,
  // and only a piece larger than a read's whole buffer is queued here.
  static std::size_t onData(char* ptr, std::size_t size, std::size_t n, void* self_) {
    auto* self = static_cast<CurlStream*>(self_);
    if (self->closed_) return 0;
    if (self->redirecting_) return size * n;  // a redirect's own body is not the caller's
    self->headersDone_ = true;
    const std::size_t len = size * n;
    if (!self->target_ || (self->targetGot_ > 0 && len > self->targetRoom_)) {
      self->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    const std::size_t k = std::min(len, self->targetRoom_);
    std::memcpy(self->target_ + self->targetGot_, ptr, k);
    self->targetGot_ += k;
    self->targetRoom_ -= k;
    self->data_.append(ptr + k, len - k);
    return len;
  }

  std::shared_ptr<ClientState> state_;
  Context ctx_;
  std::string method_, url_;
  mutable std::string effectiveURL_;
  std::string origin_;        // where the first request went
  Headers headersOut_;        // the caller's headers, less those a redirect dropped
  int redirects_ = 0;         // redirects followed so far
  bool redirecting_ = false;  // the current answer is a redirect to follow
  // The URLs of the legs so far, the first request's first.
  std::vector<std::string> requested_;
  std::string body_;
  bool hasBody_ = false;
  bool bodyAdopted_ = false;
  std::size_t sent_ = 0;   // how much of body_ the reader has handed out
  bool answered_ = false;  // the server sent at least one header line
  std::string noProxyList_;
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  bool added_ = false;
  curl_slist* headers_ = nullptr;
  curl_slist* connectTo_ = nullptr;
  char errbuf_[CURL_ERROR_SIZE];
  Headers headers_in_;
  int status_ = 0;
  bool headersDone_ = false;
  bool done_ = false;
  bool closed_ = false;
  bool paused_ = false;
  CURLcode result_ = CURLE_OK;
  int osErrno_ = 0;
  Error cancelErr_;
  std::string data_;
  std::size_t off_ = 0;
  // The caller's buffer while a read waits for the transfer: how far it is
  // filled and how much room is left.
  char* target_ = nullptr;
  std::size_t targetGot_ = 0;
  std::size_t targetRoom_ = 0;
  std::optional<std::stop_callback<std::function<void()>>> wake_;
};

}  // namespace

Result<std::string> ResponseStream::readUpTo(std::size_t max) {
  std::string out;
  char buf[16384];
  while (out.size() < max) {
    auto n = read(buf, std::min(sizeof buf, max - out.size()));
    if (!n.ok()) return n.error();
    if (*n == 0) break;
    out.append(buf, *n);
  }
  return out;
}

Result<std::string> ResponseStream::readLine(std::size_t maxLen) {
  std::size_t scanned = 0;  // bytes of pending_ already known to hold no line feed
  while (true) {
    auto nl = pending_.find('\n', scanned);
    scanned = pending_.size();
    if (nl != std::string::npos) {
      if (nl + 1 > maxLen) return Error(ErrLineTooLong);
      std::string line = pending_.substr(0, nl + 1);
      pending_.erase(0, nl + 1);
      return line;
    }
    if (pending_.size() > maxLen) return Error(ErrLineTooLong);
    char buf[16384];
    std::string keep = std::move(pending_);
    pending_.clear();
    auto n = read(buf, sizeof buf);  // pending_ is empty, so this reads from the transfer
    pending_ = std::move(keep);
    if (!n.ok()) return n.error();
    if (*n == 0) {
      std::string rest = std::move(pending_);
      pending_.clear();
      return rest;
    }
    pending_.append(buf, *n);
  }
}

Client::Client(ClientOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->state = std::make_shared<ClientState>(std::move(options));
}

Client::~Client() = default;

const ClientOptions& Client::options() const { return impl_->state->options; }

Result<std::unique_ptr<ResponseStream>> Client::open(const Context& ctx, const Request& req) const {
  auto stream = std::make_unique<CurlStream>(impl_->state, ctx);
  if (Error e = stream->start(req)) return e;
  return std::unique_ptr<ResponseStream>(std::move(stream));
}

Result<std::unique_ptr<ResponseStream>> Client::open(const Context& ctx, Request&& req) const {
  auto stream = std::make_unique<CurlStream>(impl_->state, ctx);
  if (req.body) stream->adoptBody(std::move(*req.body));
  if (Error e = stream->start(req)) return e;
  return std::unique_ptr<ResponseStream>(std::move(stream));
}

Result<Response> Client::send(const Context& ctx, const Request& req, std::size_t maxBody) const {
  auto s = open(ctx, req);
  if (!s.ok()) return s.error();
  auto body = (*s)->readUpTo(maxBody == SIZE_MAX ? maxBody : maxBody + 1);
  if (!body.ok()) return wrap(body.error(), "read body");
  if (body->size() > maxBody) return wrap(ErrBodyTooLarge, "read body");
  Response r;
  r.status = (*s)->status();
  r.headers = (*s)->headers();
  r.url = (*s)->url();
  r.body = std::move(*body);
  return r;
}

std::shared_ptr<Client> Client::withCookieJar() const {
  ClientOptions o = impl_->state->options;
  o.cookieJar = true;
  return std::make_shared<Client>(std::move(o));
}

}  // namespace tollvane::base::http
