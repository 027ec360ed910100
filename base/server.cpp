#include "base/server.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <span>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/gofmt.h"
#include "base/platform/socket_io.h"
#include "base/server_at_cap.h"

namespace tollvane::base::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

struct Server::Impl {
  Options options;
  Handler handler;
  asio::io_context ioc;
  tcp::acceptor acceptor{ioc};
  std::optional<asio::ssl::context> ssl;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning;
  std::thread acceptThread;
  std::uint16_t port = 0;

  std::mutex mu;
  std::condition_variable changed;  // a request ended or a connection closed
  bool stopping = false;
  // Native handle of each open connection → whether a request is in flight
  // on it. Idle ones are closed first on a graceful stop.
  std::map<int, bool> openSockets;
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  std::list<Worker> workers;
  // Accepting paused at the connection cap; a closing connection resumes it.
  bool acceptPaused = false;
  // Connections past the cap, answered at once (refuseAtCap); I/O thread only.
  std::unique_ptr<AtCapLane> atCap;
  // A failed accept (no descriptor left, say) is tried again after a pause
  // that grows while it keeps failing.
  asio::steady_timer acceptRetry{ioc};
  std::chrono::milliseconds acceptDelay{0};

  // Header-read deadlines: a watcher thread shuts a connection down when it
  // has not delivered a request's headers in time. The entry is removed
  // (under watchMu) before its connection is closed, so the watcher never
  // touches a descriptor that was reused.
  std::mutex watchMu;
  std::condition_variable watchCv;
  std::map<std::uint64_t, std::pair<std::chrono::steady_clock::time_point, int>> deadlines;
  std::uint64_t lastDeadline = 0;
  // When the watcher wakes next: a deadline armed after that one needs no
  // wake-up of its own (a request arms two or three, each a thread hand-off).
  std::chrono::steady_clock::time_point watchWakes = std::chrono::steady_clock::time_point::max();
  bool watchStop = false;
  std::thread watchThread;

  void accept();
  // Adds to `batch` (the connection just accepted) those already waiting to
  // be accepted, as many as there are places for and at most kAdmitBatch in
  // all.
  void takeWaiting(std::vector<tcp::socket>& batch);
  // The connections of `batch` that `options.admit` lets in; the others are
  // closed.
  std::vector<tcp::socket> admitted(std::vector<tcp::socket> batch);
  // Serves an accepted connection on a thread of its own, or hands it to the
  // lane that answers at the cap. False when accepting is to stop: the
  // server stops, or this connection took the last place.
  bool place(tcp::socket sock);
  void retryAccept();
  void serve(tcp::socket sock);
  void reapFinished();
  void workerDone();
  void watch();
  std::uint64_t armDeadline(int fd, std::chrono::milliseconds after);
  // Moves an armed deadline to `after` from now.
  void extendDeadline(std::uint64_t id, std::chrono::milliseconds after);
  void disarmDeadline(std::uint64_t id);
  // The connection waits for its next request; false when the server stops.
  bool waitForRequest(int fd);
  void requestStarted(int fd);
  bool isStopping();
};

Error ResponseWriter::writeParts(const std::vector<std::string_view>& parts) {
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    if (Error e = write(part)) return e;
  }
  return {};
}

// Here the end of the body is left to the server, once the handler returned.
Error ResponseWriter::writeGathered(int status, const std::vector<std::string_view>& parts, bool) {
  if (!headerWritten()) {
    if (Error e = writeHeader(status)) return e;
  }
  return writeParts(parts);
}

namespace {

// A connection of the server: subject to its deadlines and its body budget.
// `accepted` marks one the server accepted itself (not one served again after
// a hijack), which the graceful stop also tracks.
struct ConnTrack {
  Server::Impl* impl;
  int fd;
  bool accepted;
};

// Holds a read deadline for its scope, when there is one.
class DeadlineGuard {
 public:
  DeadlineGuard(const ConnTrack* track, std::chrono::milliseconds limit) : limit_(limit) {
    if (track && limit.count() > 0) {
      impl_ = track->impl;
      id_ = impl_->armDeadline(track->fd, limit);
    }
  }
  ~DeadlineGuard() { release(); }
  // The connection made progress: an idle deadline starts again.
  void extend() {
    if (impl_) impl_->extendDeadline(id_, limit_);
  }
  void release() {
    if (impl_) impl_->disarmDeadline(id_);
    impl_ = nullptr;
  }
  DeadlineGuard(const DeadlineGuard&) = delete;
  DeadlineGuard& operator=(const DeadlineGuard&) = delete;

 private:
  Server::Impl* impl_ = nullptr;
  std::uint64_t id_ = 0;
  std::chrono::milliseconds limit_;
};

template <class S>
void serveStream(S& stream, beast::flat_buffer& buf, const Options& options, const Handler& handler,
                 const std::string& remote, bool tls, const ConnTrack* track);

// The TLS server side of an intercepted connection: the certificate is picked
// by the client's SNI while the handshake runs.
struct IdentityPick {
  const IdentityForName* identity;
  std::string fallbackName;
  std::string error;
};

int pickIdentity(SSL* ssl, int* alert, void* arg) {
  auto* pick = static_cast<IdentityPick*>(arg);
  const char* sni = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
  std::string name = sni && *sni ? sni : pick->fallbackName;
  auto id = (*pick->identity)(name);
  if (!id.ok()) {
    pick->error = id.error().message();
    *alert = SSL_AD_UNRECOGNIZED_NAME;
    return SSL_TLSEXT_ERR_ALERT_FATAL;
  }
  std::unique_ptr<BIO, decltype(&BIO_free)> certs(
      BIO_new_mem_buf(id->certChainPEM.data(), static_cast<int>(id->certChainPEM.size())), &BIO_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> key(BIO_new_mem_buf(id->keyPEM.data(), static_cast<int>(id->keyPEM.size())),
                                                &BIO_free);
  bool ok = certs && key;
  bool leaf = true;
  while (ok) {
    X509* cert = PEM_read_bio_X509(certs.get(), nullptr, nullptr, nullptr);
    if (!cert) break;
    ok = leaf ? SSL_use_certificate(ssl, cert) == 1 : SSL_add1_chain_cert(ssl, cert) == 1;
    X509_free(cert);
    leaf = false;
  }
  ERR_clear_error();
  EVP_PKEY* pkey = ok ? PEM_read_bio_PrivateKey(key.get(), nullptr, nullptr, nullptr) : nullptr;
  ok = ok && !leaf && pkey && SSL_use_PrivateKey(ssl, pkey) == 1;
  if (pkey) EVP_PKEY_free(pkey);
  if (!ok) {
    pick->error = "unusable certificate for " + name;
    *alert = SSL_AD_INTERNAL_ERROR;
    return SSL_TLSEXT_ERR_ALERT_FATAL;
  }
  return SSL_TLSEXT_ERR_OK;
}

// Writes all of `buffers`, handing the system as much at once as it takes:
// asio's own whole write cuts a body into 64 KiB calls, each a separate send
// (and a separate wake-up of the reader on the other end).
template <class S, class Buffers>
void writeWhole(S& stream, const Buffers& buffers, beast::error_code& ec) {
  asio::write(
      stream, buffers, [](const beast::error_code& err, std::size_t) -> std::size_t { return err ? 0 : SIZE_MAX; }, ec);
}

// The reply side of one request on a stream of type S.
template <class S>
class Writer final : public ResponseWriter {
 public:
  Writer(S& stream, beast::flat_buffer& buf, bool head, const Options& options, const std::string& remote,
         const ConnTrack* track)
      : stream_(stream), buf_(buf), head_(head), options_(options), remote_(remote), track_(track) {}

  http::Headers& headers() override { return headers_; }
  bool headerWritten() const override { return wrote_; }

  Error writeHeader(int status) override {
    if (wrote_) return {};
    return send(status, {}, false);
  }

  Error write(std::string_view data) override { return send(200, {&data, 1}, false); }

  // One chunk (one gathered write) for all the stretches.
  Error writeParts(const std::vector<std::string_view>& parts) override { return send(200, parts, false); }

  Error writeGathered(int status, const std::vector<std::string_view>& parts, bool last) override {
    return send(status, parts, last);
  }

  void abort() override {
    failed_ = true;
    keepAlive_ = false;
  }

  Conn& hijack() override {
    hijacked_ = true;
    if (!conn_) conn_ = std::make_unique<StreamConn>(stream_, buf_, options_, remote_, track_);
    return *conn_;
  }

  // Completes the reply after the handler returned.
  bool finish() {
    if (hijacked_ || failed_) return false;
    if (!wrote_) {
      headers_.set("Content-Length", "0");
      if (writeHeader(200)) return false;
    }
    if (chunked_ && !ended_) {
      beast::error_code ec;
      asio::write(stream_, bhttp::make_chunk_last(), ec);
      if (ec) return false;
    }
    return !failed_;
  }

  void setKeepAlive(bool k) { keepAlive_ = k; }
  bool keepAlive() const { return keepAlive_; }

 private:
  class StreamConn final : public Conn {
   public:
    StreamConn(S& s, beast::flat_buffer& buf, const Options& options, const std::string& remote, const ConnTrack* track)
        : s_(s),
          buf_(buf),
          options_(options),
          remote_(remote),
          inner_(track ? std::optional<ConnTrack>(ConnTrack{track->impl, track->fd, false}) : std::nullopt) {}
    Result<std::size_t> read(char* out, std::size_t n) override {
      if (buf_.size() > 0) {
        std::size_t k = asio::buffer_copy(asio::buffer(out, n), buf_.data());
        buf_.consume(k);
        return k;
      }
      beast::error_code ec;
      std::size_t k = s_.read_some(asio::buffer(out, n), ec);
      if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) return std::size_t{0};
      if (ec) return Error::New("read: " + ec.message());
      return k;
    }
    Error write(std::string_view data) override {
      beast::error_code ec;
      asio::write(s_, asio::buffer(data.data(), data.size()), ec);
      if (ec) return Error::New("write: " + ec.message());
      return {};
    }
    std::size_t buffered() const override { return buf_.size(); }
    void closeWrite() override {
      beast::error_code ec;
      beast::get_lowest_layer(s_).shutdown(tcp::socket::shutdown_send, ec);
    }
    void close() override {
      beast::error_code ec;
      beast::get_lowest_layer(s_).shutdown(tcp::socket::shutdown_both, ec);
    }
    Error serveHTTP(const Handler& handler) override {
      serveStream(s_, buf_, options_, handler, remote_, !std::is_same_v<S, tcp::socket>, innerTrack());
      return {};
    }
    Error serveTLS(const IdentityForName& identity, const std::string& fallbackName, const Handler& handler) override {
      if constexpr (!std::is_same_v<S, tcp::socket>) {
        return Error::New("tls: the connection is already encrypted");
      } else {
        if (buf_.size() > 0) return Error::New("tls: the client sent data before the tunnel was answered");
        asio::ssl::context ctx(asio::ssl::context::tls_server);
        ctx.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                        asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
        IdentityPick pick{&identity, fallbackName, {}};
        SSL_CTX_set_tlsext_servername_callback(ctx.native_handle(), pickIdentity);
        SSL_CTX_set_tlsext_servername_arg(ctx.native_handle(), &pick);
        asio::ssl::stream<tcp::socket&> tls(s_, ctx);
        beast::error_code ec;
        {
          DeadlineGuard deadline(innerTrack(), options_.readHeaderTimeout);
          tls.handshake(asio::ssl::stream_base::server, ec);
        }
        if (ec) return Error::New("tls handshake: " + (pick.error.empty() ? ec.message() : pick.error));
        beast::flat_buffer inner;
        serveStream(tls, inner, options_, handler, remote_, true, innerTrack());
        tls.shutdown(ec);
        return {};
      }
    }

   private:
    // Requests served again on a taken-over connection keep the server's
    // deadlines and body budget.
    const ConnTrack* innerTrack() const { return inner_ ? &*inner_ : nullptr; }

    S& s_;
    beast::flat_buffer& buf_;
    const Options& options_;
    const std::string& remote_;
    std::optional<ConnTrack> inner_;
  };

  Error fail(const beast::error_code& ec) {
    failed_ = true;
    return Error::New("write: " + ec.message());
  }

  // The status line and headers, as the serializer writes them; decides how
  // the body is framed and whether the connection stays open.
  void prepareHead(int status) {
    wrote_ = true;
    status_ = status;
    bhttp::response<bhttp::empty_body> res;
    res.version(11);
    res.result(static_cast<unsigned>(status));
    for (const auto& [k, v] : headers_.items()) res.insert(k, v);
    const bool bodyless = head_ || status == 204 || status == 304 || (status >= 100 && status < 200);
    if (!headers_.has("Content-Length") && !bodyless) {
      chunked_ = true;
      res.chunked(true);
    }
    // A stopping server closes each connection after its reply, and so does
    // a reply the handler marked "Connection: close".
    if ((track_ && track_->impl->isStopping()) || !res.keep_alive()) keepAlive_ = false;
    if (!keepAlive_) res.keep_alive(false);
    const bhttp::fields::writer head(res, res.version(), res.result_int());
    headBytes_ = beast::buffers_to_string(head.get());
  }

  // Whatever of the head, these body bytes and the body's end is due, in
  // one gathered write: with TCP_NODELAY each write is a segment of its own,
  // and each a wake-up of the client.
  Error send(int status, std::span<const std::string_view> parts, bool last) {
    if (hijacked_ || failed_) return Error::New("http: connection closed");
    if (ended_) return Error::New("http: the answer has ended");
    gather_.clear();
    if (!wrote_) {
      prepareHead(status);
      gather_.emplace_back(headBytes_.data(), headBytes_.size());
    }
    std::size_t size = 0;
    for (std::string_view part : parts) size += part.size();
    if (size > 0 && !head_) {
      if (chunked_) {
        char* end = std::to_chars(chunkSize_, chunkSize_ + sizeof chunkSize_ - 2, size, 16).ptr;
        *end++ = '\r';
        *end++ = '\n';
        gather_.emplace_back(chunkSize_, static_cast<std::size_t>(end - chunkSize_));
      }
      for (std::string_view part : parts) {
        if (!part.empty()) gather_.emplace_back(part.data(), part.size());
      }
      if (chunked_) gather_.emplace_back(kCRLF.data(), kCRLF.size());
    }
    if (last) {
      ended_ = true;
      if (chunked_) gather_.emplace_back(kLastChunk.data(), kLastChunk.size());
    }
    if (gather_.empty()) return {};
    beast::error_code ec;
    writeWhole(stream_, gather_, ec);
    if (ec) return fail(ec);
    return {};
  }

  static constexpr std::string_view kCRLF = "\r\n";
  static constexpr std::string_view kLastChunk = "0\r\n\r\n";

  S& stream_;
  beast::flat_buffer& buf_;
  bool head_;
  const Options& options_;
  const std::string& remote_;
  const ConnTrack* track_;
  http::Headers headers_;
  int status_ = 0;
  bool wrote_ = false;
  bool chunked_ = false;
  bool ended_ = false;                      // a last write ended the body
  std::vector<asio::const_buffer> gather_;  // what one write sends
  std::string headBytes_;
  char chunkSize_[20];  // a chunk's size line
  bool hijacked_ = false;
  bool failed_ = false;
  bool keepAlive_ = true;
  std::unique_ptr<StreamConn> conn_;
};

template <class S>
void sendSimple(S& stream, unsigned status, std::string_view text) {
  bhttp::response<bhttp::string_body> res;
  res.version(11);
  res.result(status);
  res.set(bhttp::field::content_type, "text/plain; charset=utf-8");
  res.set("X-Content-Type-Options", "nosniff");
  res.keep_alive(false);
  res.body() = std::string(text);
  res.prepare_payload();
  beast::error_code ec;
  bhttp::write(stream, res, ec);
}

// The server's own refusal of a request no handler saw: the options' reply,
// or a short text.
template <class S>
void refuse(S& stream, beast::flat_buffer& buf, unsigned status, std::string_view text, const Options& options,
            const std::string& remote, const ConnTrack* track) {
  if (!options.refusal) {
    sendSimple(stream, status, text);
    return;
  }
  Writer<S> w(stream, buf, false, options, remote, track);
  w.setKeepAlive(false);
  options.refusal(static_cast<int>(status), w);
  (void)w.finish();
}

// Request-body bytes charged to the budget for one request; released when
// the request is done.
class BudgetHold {
 public:
  explicit BudgetHold(BodyBudget* budget) : budget_(budget) {}
  ~BudgetHold() {
    if (budget_ && held_ > 0) budget_->release(held_);
  }
  BudgetHold(const BudgetHold&) = delete;
  BudgetHold& operator=(const BudgetHold&) = delete;
  // Makes the charge at least n bytes; false when the room did not come.
  bool cover(std::size_t n, std::chrono::steady_clock::time_point deadline, const ConnTrack* track) {
    if (!budget_ || n <= held_) return true;
    const std::size_t more = n - held_;
    Server::Impl* impl = track ? track->impl : nullptr;
    if (!budget_->acquire(more, deadline, [impl] { return impl && impl->isStopping(); })) return false;
    held_ = n;
    return true;
  }

 private:
  BodyBudget* budget_;
  std::size_t held_ = 0;
};

// A body read in steps the budget grows with, when its length is not known.
constexpr std::size_t kBudgetStep = 1u << 20;
// Bodies come off the connection in pieces of this size, not the few
// hundred bytes the parser asks for by default.
constexpr std::size_t kBodyReadBytes = 64u * 1024u;
// How long a body waits for room in the budget when nothing else says.
constexpr std::chrono::seconds kBudgetWaitWithoutDeadline{30};

enum class BodyRead { Done, Failed, TooLarge, NoRoom };

// Reads a body of `length` bytes into `body`: first what came in with the
// head (left in `buf`), then from the stream into the string itself. What
// follows the body (a pipelined request) stays in `buf`.
template <class S>
bool readDeclaredBody(S& stream, beast::flat_buffer& buf, std::size_t length, std::string& body, DeadlineGuard& idle,
                      beast::error_code& ec) {
  body.resize(length);
  std::size_t have = asio::buffer_copy(asio::buffer(body.data(), length), buf.data());
  buf.consume(have);
  while (have < length) {
    have += stream.read_some(asio::buffer(body.data() + have, length - have), ec);
    if (ec) return false;
    idle.extend();
  }
  return true;
}

// Reads the rest of a request whose headers are in, charging its body to the
// budget first (the declared length) or as it grows (a chunked body).
template <class S>
BodyRead readBody(S& stream, beast::flat_buffer& buf, bhttp::request_parser<bhttp::string_body>& parser,
                  const Options& options, const ConnTrack* track, BudgetHold& hold, beast::error_code& ec) {
  using std::chrono::steady_clock;
  const std::chrono::milliseconds wait = options.bodyBudgetWait.count() > 0    ? options.bodyBudgetWait
                                         : options.readBodyTimeout.count() > 0 ? options.readBodyTimeout
                                                                               : kBudgetWaitWithoutDeadline;
  BodyBudget* budget = options.bodyBudget.get();
  const auto declared = parser.content_length();
  if (budget && declared && *declared > budget->capacity()) return BodyRead::TooLarge;
  if (declared && !hold.cover(static_cast<std::size_t>(*declared), steady_clock::now() + wait, track)) {
    return BodyRead::NoRoom;
  }
  // A body of unknown length waits for more room within its own deadline.
  const auto growBy = steady_clock::now() + (options.readBodyTimeout.count() > 0 ? options.readBodyTimeout : wait);
  if (parser.is_done()) return BodyRead::Done;
  // A client that asked to hear first waits before it sends its body.
  const auto& head = parser.get();
  if (head.version() >= 11 && beast::iequals(head[bhttp::field::expect], "100-continue")) {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    asio::write(stream, asio::buffer(kContinue.data(), kContinue.size()), ec);
    if (ec) return BodyRead::Failed;
  }
  DeadlineGuard guard(track, options.readBodyTimeout);
  DeadlineGuard idle(track, options.readBodyIdleTimeout);
  if (declared && !parser.chunked()) {
    // A body of known length is read straight into its string, in reads as
    // large as the socket gives, rather than through the parser's buffer in
    // pieces of kBodyReadBytes and copied again. The length is within
    // maxBodyBytes already: the parser refused a larger one with the head.
    if (!readDeclaredBody(stream, buf, static_cast<std::size_t>(*declared), parser.get().body(), idle, ec))
      return BodyRead::Failed;
    guard.release();
    idle.release();
    if (buf.size() == 0) buf.shrink_to_fit();
    return BodyRead::Done;
  }
  if (buf.capacity() < kBodyReadBytes) buf.reserve(kBodyReadBytes);
  while (!parser.is_done()) {
    bhttp::read_some(stream, buf, parser, ec);
    if (ec) return ec == bhttp::error::body_limit ? BodyRead::TooLarge : BodyRead::Failed;
    idle.extend();
    const std::size_t have = parser.get().body().size();
    if (budget && !declared && have > 0) {
      const std::size_t want = std::min(budget->capacity(), (have / kBudgetStep + 1) * kBudgetStep);
      if (have > budget->capacity()) return BodyRead::TooLarge;
      if (!hold.cover(want, growBy, track)) return BodyRead::NoRoom;
    }
  }
  guard.release();
  idle.release();
  // An idle connection keeps no large read buffer.
  if (buf.size() == 0) buf.shrink_to_fit();
  return BodyRead::Done;
}

template <class S>
void serveStream(S& stream, beast::flat_buffer& buf, const Options& options, const Handler& handler,
                 const std::string& remote, bool tls, const ConnTrack* track) {
  const bool accepted = track && track->accepted;
  while (true) {
    if (accepted && !track->impl->waitForRequest(track->fd)) return;
    bhttp::request_parser<bhttp::string_body> parser;
    parser.body_limit(options.maxBodyBytes);
    parser.header_limit(static_cast<std::uint32_t>(options.maxHeaderBytes));
    beast::error_code ec;
    {
      DeadlineGuard deadline(track, options.readHeaderTimeout);
      const std::size_t head = bhttp::read_header(stream, buf, parser, ec);
      // The parser's own limit bounds what is held while the head comes in,
      // but lets a little more through than it names: the head as it came,
      // request line and final blank line included, must fit.
      if (!ec && head > options.maxHeaderBytes) ec = bhttp::error::header_limit;
    }
    BudgetHold hold(options.bodyBudget.get());
    BodyRead body = BodyRead::Failed;
    if (!ec) {
      if (accepted) track->impl->requestStarted(track->fd);
      body = readBody(stream, buf, parser, options, track, hold, ec);
    }
    if (ec == bhttp::error::body_limit || body == BodyRead::TooLarge) {
      refuse(stream, buf, 413, options.bodyTooLargeText + "\n", options, remote, track);
      return;
    }
    if (body == BodyRead::NoRoom) {
      refuse(stream, buf, 503, "server busy: too many request bodies at once\n", options, remote, track);
      return;
    }
    if (ec == bhttp::error::header_limit) {
      refuse(stream, buf, 431, "request header too large\n", options, remote, track);
      return;
    }
    if (ec) {
      if (ec != bhttp::error::end_of_stream && ec != asio::error::eof && ec != asio::error::connection_reset &&
          ec != asio::ssl::error::stream_truncated && ec != asio::error::operation_aborted && buf.size() > 0) {
        refuse(stream, buf, 400, "bad request\n", options, remote, track);
      }
      return;
    }
    auto& msg = parser.get();
    Request req = requestFrom(msg, remote, tls);
    Writer<S> w(stream, buf, req.method == "HEAD", options, remote, track);
    w.setKeepAlive(msg.keep_alive());
    try {
      handler(req, w);
    } catch (const std::exception& e) {
      if (!w.headerWritten()) {
        w.headers().set("Content-Type", "text/plain; charset=utf-8");
        w.setKeepAlive(false);
        (void)w.writeHeader(500);
        (void)w.write("internal error\n");
      }
    }
    if (!w.finish() || !w.keepAlive()) return;
  }
}

}  // namespace

void Server::Impl::reapFinished() {
  for (auto it = workers.begin(); it != workers.end();) {
    if (it->finished->load()) {
      it->thread.join();
      it = workers.erase(it);
    } else {
      ++it;
    }
  }
}

void Server::Impl::takeWaiting(std::vector<tcp::socket>& batch) {
  std::size_t limit = kAdmitBatch;
  if (options.maxConnections > 0 && !atCap) {
    // Beyond the places left, a connection waits in the listen queue.
    std::lock_guard lock(mu);
    reapFinished();
    const std::size_t used = workers.size();
    limit = std::min(limit, used < options.maxConnections ? options.maxConnections - used : std::size_t{1});
  }
  while (batch.size() < limit) {
    // The acceptor does not block: none waiting ends the batch, as does an
    // accept that fails (no descriptor left), which the next one meets again.
    beast::error_code ec;
    tcp::socket next(ioc);
    acceptor.accept(next, ec);
    if (ec) break;
    batch.push_back(std::move(next));
  }
}

std::vector<tcp::socket> Server::Impl::admitted(std::vector<tcp::socket> batch) {
  std::vector<platform::TcpConnection> ends;
  std::vector<tcp::socket> asked;
  for (auto& sock : batch) {
    beast::error_code ec;
    const auto peer = sock.remote_endpoint(ec);
    if (ec) continue;
    const auto self = sock.local_endpoint(ec);
    if (ec) continue;
    ends.push_back({platform::TcpEnd{peer.address().to_string(), peer.port()},
                    platform::TcpEnd{self.address().to_string(), self.port()}});
    asked.push_back(std::move(sock));
  }
  const std::vector<bool> answers = ends.empty() ? std::vector<bool>{} : options.admit(ends);
  std::vector<tcp::socket> in;
  for (std::size_t i = 0; i < asked.size(); ++i) {
    if (i < answers.size() && answers[i]) {
      in.push_back(std::move(asked[i]));
      continue;
    }
    // Reset, not ended: a peer that keeps its end open would otherwise keep
    // a socket in the system's tables, and this end one for a minute more.
    beast::error_code ignored;
    asked[i].set_option(asio::socket_base::linger(true, 0), ignored);
    asked[i].close(ignored);
  }
  return in;  // the connections whose ends could not be read close with `batch`
}

bool Server::Impl::place(tcp::socket sock) {
  bool refuse = false;
  {
    std::lock_guard lock(mu);
    if (stopping) return false;
    reapFinished();
    const bool full = options.maxConnections > 0 && workers.size() >= options.maxConnections;
    refuse = full && atCap;
    if (!refuse) {
      auto finished = std::make_shared<std::atomic<bool>>(false);
      int fd = sock.native_handle();
      openSockets[fd] = false;
      workers.push_back(Worker{std::thread([this, s = std::move(sock), finished]() mutable {
                                 serve(std::move(s));
                                 finished->store(true);
                                 workerDone();
                               }),
                               finished});
      // At the cap the next connection waits in the listen queue, unless
      // it is to be answered at once; the first connection to close
      // resumes accepting.
      if (!atCap && options.maxConnections > 0 && workers.size() >= options.maxConnections) {
        acceptPaused = true;
        return false;
      }
    }
  }
  if (refuse) atCap->take(std::move(sock));
  return true;
}

void Server::Impl::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket sock) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;  // closed on shutdown
    if (ec) {
      retryAccept();
      return;
    }
    acceptDelay = std::chrono::milliseconds(0);
    std::vector<tcp::socket> batch;
    batch.push_back(std::move(sock));
    if (options.admit) {
      // The ones waiting behind it are asked about with it.
      takeWaiting(batch);
      batch = admitted(std::move(batch));
    }
    for (auto& s : batch)
      if (!place(std::move(s))) return;
    accept();
  });
}

void Server::Impl::retryAccept() {
  acceptDelay = std::clamp(acceptDelay * 2, std::chrono::milliseconds(5), std::chrono::milliseconds(1000));
  acceptRetry.expires_after(acceptDelay);
  acceptRetry.async_wait([this](beast::error_code ec) {
    if (!ec && acceptor.is_open()) accept();
  });
}

// A connection's thread is about to end: its thread is joined on the accept
// thread soon after, so an idle server holds no finished threads, and
// accepting resumes when it had stopped at the cap.
void Server::Impl::workerDone() {
  changed.notify_all();
  asio::post(ioc, [this] {
    bool resume = false;
    {
      std::lock_guard lock(mu);
      reapFinished();
      if (acceptPaused && !stopping && (options.maxConnections == 0 || workers.size() < options.maxConnections)) {
        acceptPaused = false;
        resume = true;
      }
    }
    if (resume) accept();
  });
}

std::uint64_t Server::Impl::armDeadline(int fd, std::chrono::milliseconds after) {
  std::lock_guard lock(watchMu);
  const std::uint64_t id = ++lastDeadline;
  const auto due = std::chrono::steady_clock::now() + after;
  deadlines[id] = {due, fd};
  if (due < watchWakes) {
    watchWakes = due;
    watchCv.notify_all();
  }
  return id;
}

void Server::Impl::extendDeadline(std::uint64_t id, std::chrono::milliseconds after) {
  std::lock_guard lock(watchMu);
  // Later than it was: the watcher finds it not due yet and waits again.
  if (auto it = deadlines.find(id); it != deadlines.end()) it->second.first = std::chrono::steady_clock::now() + after;
}

void Server::Impl::disarmDeadline(std::uint64_t id) {
  std::lock_guard lock(watchMu);
  deadlines.erase(id);
}

void Server::Impl::watch() {
  std::unique_lock lock(watchMu);
  while (!watchStop) {
    const auto now = std::chrono::steady_clock::now();
    auto next = std::chrono::steady_clock::time_point::max();
    for (auto it = deadlines.begin(); it != deadlines.end();) {
      if (it->second.first <= now) {
        platform::shutdownSocket(it->second.second);  // the blocked read returns and the connection ends
        it = deadlines.erase(it);
      } else {
        next = std::min(next, it->second.first);
        ++it;
      }
    }
    // A deadline armed and let go again before this thread came round still
    // has its wake-up: the next requests' deadlines, due later, then wake
    // nobody.
    if (watchWakes > now) next = std::min(next, watchWakes);
    watchWakes = next;
    if (next == std::chrono::steady_clock::time_point::max()) {
      watchCv.wait(lock);
    } else {
      watchCv.wait_until(lock, next);
    }
  }
}

bool Server::Impl::waitForRequest(int fd) {
  {
    std::lock_guard lock(mu);
    if (stopping) return false;
    openSockets[fd] = false;
  }
  changed.notify_all();
  return true;
}

void Server::Impl::requestStarted(int fd) {
  std::lock_guard lock(mu);
  openSockets[fd] = true;
}

bool Server::Impl::isStopping() {
  std::lock_guard lock(mu);
  return stopping;
}

void Server::Impl::serve(tcp::socket sock) {
  beast::error_code ec;
  auto ep = sock.remote_endpoint(ec);
  std::string remote = ec ? "" : ep.address().to_string() + ":" + std::to_string(ep.port());
  sock.set_option(tcp::no_delay(true), ec);
  const ConnTrack track{this, sock.native_handle(), true};
  try {
    if (ssl) {
      asio::ssl::stream<tcp::socket&> s(sock, *ssl);
      {
        DeadlineGuard deadline(&track, options.readHeaderTimeout);
        s.handshake(asio::ssl::stream_base::server, ec);
      }
      if (!ec) {
        beast::flat_buffer buf;
        serveStream(s, buf, options, handler, remote, true, &track);
        s.shutdown(ec);
      }
    } else {
      beast::flat_buffer buf;
      serveStream(sock, buf, options, handler, remote, false, &track);
    }
  } catch (const std::exception&) {
  }
  sock.shutdown(tcp::socket::shutdown_both, ec);
  // Forgotten before it is closed: once closed, the number can belong to the
  // next accepted connection (or any other file of the process), which a stop
  // must not miss or hit by mistake.
  {
    std::lock_guard lock(mu);
    openSockets.erase(track.fd);
  }
  sock.close(ec);
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<Server>> Server::listen(Options options, Handler handler) {
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->handler = std::move(handler);
  const Options& o = impl->options;
  beast::error_code ec;
  auto addr = asio::ip::make_address(o.host, ec);
  if (ec) return Error::New(goSprintf("listen: invalid address %q", {o.host}));
  if (o.tls) {
    impl->ssl.emplace(asio::ssl::context::tls_server);
    impl->ssl->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                           asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                           asio::ssl::context::no_tlsv1_1);
    impl->ssl->use_certificate_chain_file(o.tls->certFile, ec);
    if (ec) return Error::New(goSprintf("listen: load certificate %q: %s", {o.tls->certFile, ec.message()}));
    impl->ssl->use_private_key_file(o.tls->keyFile, asio::ssl::context::pem, ec);
    if (ec) return Error::New(goSprintf("listen: load key %q: %s", {o.tls->keyFile, ec.message()}));
  }
  tcp::endpoint ep(addr, o.port);
  impl->acceptor.open(ep.protocol(), ec);
  if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(ep, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  // The connections waiting behind an accepted one are taken without a wait.
  if (!ec) impl->acceptor.non_blocking(true, ec);
  if (ec) return Error::New(goSprintf("listen tcp %s:%d: %s", {o.host, static_cast<int>(o.port), ec.message()}));
  impl->port = impl->acceptor.local_endpoint().port();
  Impl* raw = impl.get();
  if (o.readHeaderTimeout.count() > 0 || o.readBodyTimeout.count() > 0 || o.readBodyIdleTimeout.count() > 0) {
    raw->watchThread = std::thread([raw] { raw->watch(); });
  }
  if (o.refuseAtCap && o.maxConnections > 0) {
    raw->atCap =
        std::make_unique<AtCapLane>(raw->options, raw->handler, std::max<std::size_t>(16, o.maxConnections / 4));
  }
  // The accept thread keeps running while accepting is paused at the cap.
  raw->keepRunning.emplace(raw->ioc.get_executor());
  raw->accept();
  raw->acceptThread = std::thread([raw] { raw->ioc.run(); });
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

Server::~Server() { shutdown(); }

std::uint16_t Server::port() const { return impl_->port; }
const std::string& Server::host() const { return impl_->options.host; }

std::string Server::url() const {
  std::string h =
      impl_->options.host.find(':') != std::string::npos ? "[" + impl_->options.host + "]" : impl_->options.host;
  return (impl_->options.tls ? "https://" : "http://") + h + ":" + std::to_string(impl_->port);
}

namespace {

void stopAccepting(Server::Impl& impl) {
  if (!impl.acceptThread.joinable()) return;
  asio::post(impl.ioc, [&impl] {
    beast::error_code ec;
    impl.acceptor.close(ec);
    impl.acceptRetry.cancel();
    if (impl.atCap) impl.atCap->closeAll();
  });
  impl.keepRunning.reset();
  impl.acceptThread.join();
}

}  // namespace

void Server::shutdown() {
  if (!impl_) return;
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
    for (const auto& [fd, busy] : impl_->openSockets) platform::shutdownSocket(fd);
  }
  stopAccepting(*impl_);
  std::list<Impl::Worker> workers;
  {
    std::lock_guard lock(impl_->mu);
    workers.swap(impl_->workers);
  }
  for (auto& w : workers) w.thread.join();
  if (impl_->watchThread.joinable()) {
    {
      std::lock_guard lock(impl_->watchMu);
      impl_->watchStop = true;
    }
    impl_->watchCv.notify_all();
    impl_->watchThread.join();
  }
}

bool Server::shutdownGracefully(std::chrono::milliseconds limit, const std::function<void()>& abandon) {
  if (!impl_) return true;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
    for (const auto& [fd, busy] : impl_->openSockets) {
      if (!busy) platform::shutdownSocket(fd);
    }
  }
  stopAccepting(*impl_);
  bool finished = false;
  {
    std::unique_lock lock(impl_->mu);
    finished = impl_->changed.wait_until(lock, deadline, [this] {
      return std::none_of(impl_->openSockets.begin(), impl_->openSockets.end(),
                          [](const auto& entry) { return entry.second; });
    });
  }
  if (!finished && abandon) abandon();
  shutdown();
  return finished;
}

std::size_t BodyBudget::inUse() const {
  std::lock_guard lock(mu_);
  return used_;
}

bool BodyBudget::acquire(std::size_t n, std::chrono::steady_clock::time_point deadline,
                         const std::function<bool()>& giveUp) {
  if (n > capacity_) return false;
  std::unique_lock lock(mu_);
  while (capacity_ - used_ < n) {
    if (std::chrono::steady_clock::now() >= deadline || (giveUp && giveUp())) return false;
    // Woken by a release; the short slice lets a stopping server be noticed.
    freed_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
  }
  used_ += n;
  return true;
}

void BodyBudget::release(std::size_t n) {
  {
    std::lock_guard lock(mu_);
    used_ -= std::min(n, used_);
  }
  freed_.notify_all();
}

bool canConnect(const std::string& ip, std::uint16_t port, std::chrono::milliseconds limit) {
  beast::error_code ec;
  const auto addr = asio::ip::make_address(ip, ec);
  if (ec) return false;
  asio::io_context ioc;
  tcp::socket sock(ioc);
  bool connected = false;
  sock.async_connect(tcp::endpoint(addr, port), [&connected](beast::error_code e) { connected = !e; });
  ioc.run_for(limit);
  return connected;
}

}  // namespace tollvane::base::server
