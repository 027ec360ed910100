/*
 * Opens plain IPv4 loopback sockets: RawConn connects as a client, and RefusingLoopbackPort holds
 * a port without listening on it. Each object owns one descriptor and closes it in its destructor;
 * -1 means there is none, and RawConn's methods check for that before they use it.
 */
#include "tests/support/raw_conn.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace tollvane::testsupport {

RawConn::RawConn(std::uint16_t port, std::chrono::milliseconds readLimit) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(readLimit.count() / 1000);
  // The remainder goes in as microseconds: 1500 ms gives 1 s and 500000 µs. A limit of 0 would
  // mean no limit to the socket.
  tv.tv_usec = static_cast<suseconds_t>((readLimit.count() % 1000) * 1000);
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd_);
    // Marks the object as not connected and keeps the destructor from closing the number a second
    // time.
    fd_ = -1;
  }
}

RawConn::~RawConn() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawConn::send(std::string_view data) {
  while (fd_ >= 0 && !data.empty()) {
    // The kernel may take only part of the data, so the loop sends the rest. MSG_NOSIGNAL turns a
    // write to a closed connection into an error instead of a SIGPIPE that would end the test.
    const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return fd_ >= 0;
}

std::string RawConn::readToEnd(bool* ended) {
  std::string out;
  if (ended) *ended = false;
  char buf[4096];
  while (fd_ >= 0) {
    // The limit starts anew with each recv(), so a server that keeps sending can hold this call
    // for longer than the limit in all.
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return out;  // the limit passed
    if (n <= 0) break;                                                   // the end, or the server reset the connection
    out.append(buf, static_cast<std::size_t>(n));
  }
  if (ended) *ended = true;
  return out;
}

namespace {

// The kernel's TCP_INFO as far as the data segments: the C library's
// struct tcp_info stops short of them, and the kernel's own header clashes
// with the C library's where both are included.
struct TcpInfoWithSegments {
  // The kernel fills this by position, so the fields must keep its order and sizes.
  tcp_info known;
  std::uint64_t pacingRate, maxPacingRate, bytesAcked, bytesReceived;
  std::uint32_t segsOut, segsIn, notSentBytes, minRTT, dataSegsIn, dataSegsOut;
};

}  // namespace

std::uint32_t RawConn::dataSegmentsIn() const {
  TcpInfoWithSegments info{};
  socklen_t size = sizeof info;
  if (fd_ < 0 || ::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return 0;
  // getsockopt() sets `size` to the bytes it filled in. The offset of dataSegsOut is where
  // dataSegsIn ends, so anything shorter lacks the count.
  if (size < offsetof(TcpInfoWithSegments, dataSegsOut)) return 0;  // a kernel that does not count them
  return info.dataSegsIn;
}

// The temporary lives until the port has been read, then closes its socket and frees the port.
std::uint16_t unusedLoopbackPort() { return RefusingLoopbackPort().port(); }

RefusingLoopbackPort::RefusingLoopbackPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port in `addr` is still 0, which lets the kernel pick a free one; getsockname() tells
  // which. If either call fails, port_ stays 0.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port_ = ntohs(addr.sin_port);
}

RefusingLoopbackPort::~RefusingLoopbackPort() {
  if (fd_ >= 0) ::close(fd_);
}

std::string RefusingLoopbackPort::address() const { return "127.0.0.1:" + std::to_string(port_); }

}  // namespace tollvane::testsupport
