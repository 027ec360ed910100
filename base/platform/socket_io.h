// Single sends and receives on a raw connected socket, for code that drives
// the socket itself (a TLS layer's own transport) rather than through asio.
#pragma once

#include <cstddef>

namespace tollvane::platform {

// One send or receive: the bytes moved (0 from a receive: the peer ended
// the stream), or -1 on failure. `wouldBlock` tells a non-blocking socket
// that had no room or no data from a real failure. After a failure the
// system's last-error value is as the call left it.
struct SocketTransfer {
  long n = 0;
  bool wouldBlock = false;
};

// Sends up to `n` bytes once (an interrupted call is retried). A peer that
// has gone makes it fail instead of ending this process (no SIGPIPE).
SocketTransfer sendSome(int fd, const char* p, std::size_t n);

// Receives up to `n` bytes once (an interrupted call is retried).
SocketTransfer receiveSome(int fd, char* p, std::size_t n);

// Waits, without a limit, until the socket can be read from (or written to,
// with `forWrite`), or has ended or failed.
void waitSocketReady(int fd, bool forWrite);

// Shuts both directions of the connection down: blocked reads and writes on
// it, in any thread, return at once. The descriptor stays open.
void shutdownSocket(int fd);

}  // namespace tollvane::platform
