// POSIX side of base/platform/socket_io.h.
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "base/platform/socket_io.h"

namespace tollvane::platform {

namespace {

// Reads errno, so it must directly follow the call that gave n.
SocketTransfer transferOutcome(ssize_t n) {
  return {.n = static_cast<long>(n), .wouldBlock = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)};
}

}  // namespace

SocketTransfer sendSome(int fd, const char* p, std::size_t n) {
  ssize_t r;
  // With MSG_NOSIGNAL, a closed peer gives EPIPE rather than a SIGPIPE, which by default ends the
  // process.
  while ((r = ::send(fd, p, n, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  return transferOutcome(r);
}

SocketTransfer receiveSome(int fd, char* p, std::size_t n) {
  ssize_t r;
  while ((r = ::recv(fd, p, n, 0)) < 0 && errno == EINTR) {
  }
  return transferOutcome(r);
}

void waitSocketReady(int fd, bool forWrite) {
  pollfd p{.fd = fd, .events = static_cast<short>(forWrite ? POLLOUT : POLLIN), .revents = 0};
  // Waits without limit; an error or hangup also ends the wait, so returning does not promise a
  // successful transfer.
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

// Ends both directions but leaves the descriptor open.
void shutdownSocket(int fd) { ::shutdown(fd, SHUT_RDWR); }

}  // namespace tollvane::platform
