#include "base/tcp.h"

#include <boost/asio.hpp>

namespace tollvane::base::tcp {

const Sentinel ErrTimeout{"i/o timeout"};

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

// Runs the operation started on `ioc` until it completes or the deadline
// passes; then cancels it and lets the cancellation finish. True when it
// completed by itself.
template <class Cancel>
bool runUntil(asio::io_context& ioc, Clock::time_point deadline, const bool& done, Cancel cancel) {
  ioc.restart();
  ioc.run_until(deadline);
  if (done) return true;
  cancel();
  ioc.restart();
  ioc.run();
  return false;
}

bool isLoopback(const asio::ip::address& a) {
  if (a.is_v4()) return (a.to_v4().to_uint() >> 24) == 127;
  const auto v6 = a.to_v6();
  if (v6.is_v4_mapped()) return (asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_uint() >> 24) == 127;
  return v6.is_loopback();
}

class AsioStream : public Stream {
 public:
  AsioStream(std::unique_ptr<asio::io_context> ioc, tcp::socket sock) : ioc_(std::move(ioc)), sock_(std::move(sock)) {
    error_code ec;
    auto ep = sock_.remote_endpoint(ec);
    if (!ec) peer_ = ep.address();
    peerKnown_ = !ec;
  }
  ~AsioStream() override { close(); }

  Result<std::size_t> read(char* buf, std::size_t n, Clock::time_point deadline) override {
    bool done = false;
    error_code result;
    std::size_t got = 0;
    sock_.async_read_some(asio::buffer(buf, n), [&](const error_code& ec, std::size_t k) {
      done = true;
      result = ec;
      got = k;
    });
    if (!runUntil(*ioc_, deadline, done, [&] {
          error_code ignored;
          sock_.cancel(ignored);
        }))
      return Error(ErrTimeout);
    if (result == asio::error::eof) return std::size_t{0};
    if (result) return Error::New("read: " + result.message());
    return got;
  }

  Error writeAll(std::string_view data, Clock::time_point deadline) override {
    bool done = false;
    error_code result;
    asio::async_write(sock_, asio::buffer(data.data(), data.size()), [&](const error_code& ec, std::size_t) {
      done = true;
      result = ec;
    });
    if (!runUntil(*ioc_, deadline, done, [&] {
          error_code ignored;
          sock_.cancel(ignored);
        }))
      return ErrTimeout;
    if (result) return Error::New("write: " + result.message());
    return {};
  }

  Error shutdownWrite() override {
    error_code ec;
    sock_.shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return Error::New("shutdown: " + ec.message());
    return {};
  }

  void close() override {
    error_code ec;
    sock_.close(ec);
  }

  std::string peerAddress() const override { return peerKnown_ ? peer_.to_string() : std::string(); }
  bool peerIsLoopback() const override { return peerKnown_ && isLoopback(peer_); }
  std::optional<std::uint16_t> localPort() const override {
    error_code ec;
    auto ep = sock_.local_endpoint(ec);
    if (ec) return std::nullopt;
    return ep.port();
  }

 private:
  std::unique_ptr<asio::io_context> ioc_;
  tcp::socket sock_;
  asio::ip::address peer_;
  bool peerKnown_ = false;
};

class AsioListener : public Listener {
 public:
  AsioListener() : acceptor_(ioc_) {}
  ~AsioListener() override { close(); }

  Error bind(std::uint16_t port) {
    error_code ec;
    const tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), port);
    acceptor_.open(ep.protocol(), ec);
    if (!ec) acceptor_.bind(ep, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return Error::New("listen on 127.0.0.1: " + ec.message());
    return {};
  }

  std::optional<std::uint16_t> port() const override {
    error_code ec;
    auto ep = acceptor_.local_endpoint(ec);
    if (ec) return std::nullopt;
    return ep.port();
  }

  Wait accept(Clock::time_point deadline, std::unique_ptr<Stream>& out) override {
    if (!acceptor_.is_open()) return Wait::Failed;
    auto ioc = std::make_unique<asio::io_context>();
    tcp::socket sock(*ioc);
    bool done = false;
    error_code result;
    acceptor_.async_accept(sock, [&](const error_code& ec) {
      done = true;
      result = ec;
    });
    if (!runUntil(ioc_, deadline, done, [&] {
          error_code ignored;
          acceptor_.cancel(ignored);
        }))
      return Wait::Deadline;
    if (result) return Wait::Failed;
    out = std::make_unique<AsioStream>(std::move(ioc), std::move(sock));
    return Wait::Connection;
  }

  void close() override {
    error_code ec;
    acceptor_.close(ec);
  }

 private:
  asio::io_context ioc_;
  tcp::acceptor acceptor_;
};

}  // namespace

Result<std::unique_ptr<Listener>> listenLoopback(std::uint16_t port) {
  auto l = std::make_unique<AsioListener>();
  if (Error e = l->bind(port)) return e;
  return std::unique_ptr<Listener>(std::move(l));
}

Result<std::unique_ptr<Stream>> connect(const std::string& ip, std::uint16_t port, std::chrono::milliseconds limit) {
  error_code ec;
  const auto addr = asio::ip::make_address(ip, ec);
  if (ec) return Error::New("connect: invalid address " + ip);
  auto ioc = std::make_unique<asio::io_context>();
  tcp::socket sock(*ioc);
  bool done = false;
  error_code result;
  sock.async_connect(tcp::endpoint(addr, port), [&](const error_code& e) {
    done = true;
    result = e;
  });
  if (!runUntil(*ioc, Clock::now() + limit, done, [&] {
        error_code ignored;
        sock.close(ignored);
      }))
    return Error(ErrTimeout);
  if (result) return Error::New("connect: " + result.message());
  return std::unique_ptr<Stream>(std::make_unique<AsioStream>(std::move(ioc), std::move(sock)));
}

}  // namespace tollvane::base::tcp
