#include "base/server_at_cap.h"

#include <boost/beast/core.hpp>

#include <sstream>
#include <stdexcept>

namespace tollvane::base::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// How long a connection at the cap has to send its request's head, and how
// large the head may be.
constexpr std::chrono::seconds kHeadWait{1};
constexpr std::uint32_t kHeadLimit = 64 * 1024;

// Collects a handler's reply to send it whole.
class CaptureWriter final : public ResponseWriter {
 public:
  http::Headers& headers() override { return headers_; }
  Error writeHeader(int status) override {
    if (!status_) status_ = status;
    return {};
  }
  Error write(std::string_view data) override {
    if (!status_) status_ = 200;
    body_.append(data);
    return {};
  }
  Conn& hijack() override { throw std::logic_error("a connection answered at the cap cannot be taken over"); }
  bool headerWritten() const override { return status_ != 0; }
  void abort() override { aborted_ = true; }

  int status() const { return status_ ? status_ : 200; }
  bool aborted() const { return aborted_; }
  std::string& body() { return body_; }

 private:
  http::Headers headers_;
  int status_ = 0;
  bool aborted_ = false;
  std::string body_;
};

// A whole reply that closes its connection.
std::string replyText(int status, const http::Headers& headers, std::string body, bool head) {
  bhttp::response<bhttp::string_body> res;
  res.version(11);
  res.result(static_cast<unsigned>(status));
  for (const auto& [name, value] : headers.items()) {
    if (!http::headerNameEqual(name, "Content-Length") && !http::headerNameEqual(name, "Transfer-Encoding") &&
        !http::headerNameEqual(name, "Connection")) {
      res.insert(name, value);
    }
  }
  res.keep_alive(false);
  res.body() = std::move(body);
  res.prepare_payload();
  std::ostringstream out;
  if (head) {
    out << res.base();
  } else {
    out << res;
  }
  return out.str();
}

const std::string& busyReply() {
  static const std::string text = [] {
    http::Headers h;
    h.set("Content-Type", "text/plain; charset=utf-8");
    h.set("X-Content-Type-Options", "nosniff");
    return replyText(503, h, std::string(kAtCapText), false);
  }();
  return text;
}

// Reads and drops what the peer has sent so far, without waiting: a socket
// closed with unread bytes is reset, and the reset can take the reply with
// it before the peer reads it.
void drain(tcp::socket& sock) {
  beast::error_code ec;
  sock.non_blocking(true, ec);
  char buf[16 * 1024];
  for (int i = 0; i < 8 && !ec; ++i) {
    if (sock.read_some(asio::buffer(buf), ec) == 0) break;
  }
}

void closeAfterReply(tcp::socket& sock) {
  beast::error_code ec;
  sock.shutdown(tcp::socket::shutdown_send, ec);
  drain(sock);
  sock.close(ec);
}

}  // namespace

struct AtCapLane::Waiting {
  explicit Waiting(tcp::socket s) : sock(std::move(s)), timer(sock.get_executor()) {}
  tcp::socket sock;
  asio::steady_timer timer;
  beast::flat_buffer buf;
  bhttp::request_parser<bhttp::empty_body> parser;
  std::string reply;
  std::list<std::shared_ptr<Waiting>>::iterator self;
  bool gone = false;
};

void AtCapLane::take(tcp::socket sock) {
  if (!options_.servedAtCap || waiting_.size() >= capacity_) {
    // Written at once: a fresh connection's send buffer has room for it.
    drain(sock);
    beast::error_code ec;
    asio::write(sock, asio::buffer(busyReply()), ec);
    closeAfterReply(sock);
    return;
  }
  auto w = std::make_shared<Waiting>(std::move(sock));
  waiting_.push_front(w);
  w->self = waiting_.begin();
  w->parser.header_limit(kHeadLimit);
  w->timer.expires_after(kHeadWait);
  w->timer.async_wait([w](beast::error_code ec) {
    beast::error_code ignored;
    if (!ec && !w->gone) w->sock.cancel(ignored);  // the read ends, and the 503 goes out
  });
  bhttp::async_read_header(w->sock, w->buf, w->parser, [this, w](beast::error_code ec, std::size_t) {
    if (w->gone) return;
    w->timer.cancel();
    const bool hasBody = w->parser.chunked() || w->parser.content_length().value_or(0) > 0;
    if (ec || hasBody) {
      w->reply = busyReply();
    } else {
      beast::error_code rec;
      const auto remote = w->sock.remote_endpoint(rec);
      const std::string remoteText = rec ? "" : remote.address().to_string() + ":" + std::to_string(remote.port());
      auto msg = w->parser.release();
      Request req = requestFrom(msg, remoteText, false);
      if (!options_.servedAtCap(req)) {
        w->reply = busyReply();
      } else {
        CaptureWriter cw;
        try {
          handler_(req, cw);
        } catch (const std::exception&) {
          cw.abort();
        }
        w->reply = cw.aborted() ? busyReply()
                                : replyText(cw.status(), cw.headers(), std::move(cw.body()), req.method == "HEAD");
      }
    }
    asio::async_write(w->sock, asio::buffer(w->reply), [this, w](beast::error_code, std::size_t) {
      if (w->gone) return;
      closeAfterReply(w->sock);
      w->gone = true;
      waiting_.erase(w->self);
    });
  });
}

void AtCapLane::closeAll() {
  for (auto& w : waiting_) {
    beast::error_code ec;
    w->gone = true;
    w->timer.cancel();
    w->sock.close(ec);
  }
  waiting_.clear();
}

}  // namespace tollvane::base::server
