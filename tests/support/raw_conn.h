// A plain TCP client connection to a loopback port, for requests sent in
// pieces, stalled bodies and idle connections. Every read waits at most the
// given limit, so a server that never ends a connection fails a test instead
// of hanging it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tollvane::testsupport {

class RawConn {
 public:
  explicit RawConn(std::uint16_t port, std::chrono::milliseconds readLimit = std::chrono::seconds(10));
  ~RawConn();
  RawConn(const RawConn&) = delete;
  RawConn& operator=(const RawConn&) = delete;

  bool connected() const { return fd_ >= 0; }
  // False when the bytes could not all be sent.
  bool send(std::string_view data);
  // Everything the server sends until it ends the connection. `ended` tells
  // whether it did (false: the read limit passed first).
  std::string readToEnd(bool* ended = nullptr);
  // The TCP segments with data that arrived on the connection so far: on
  // loopback, one for each small write of the server (which sends without
  // delay), so a test can see how many writes an answer took.
  std::uint32_t dataSegmentsIn() const;

 private:
  int fd_ = -1;
};

// A loopback port that was free a moment ago (bound, noted and closed):
// nothing listens there, and a server may be started on it.
std::uint16_t unusedLoopbackPort();

// A loopback port that refuses every connection for as long as this lives: it
// is bound and never listened on, so no test running beside can take it (a
// port that was merely free a moment ago can be given to the next server).
class RefusingLoopbackPort {
 public:
  RefusingLoopbackPort();
  ~RefusingLoopbackPort();
  RefusingLoopbackPort(const RefusingLoopbackPort&) = delete;
  RefusingLoopbackPort& operator=(const RefusingLoopbackPort&) = delete;

  std::uint16_t port() const { return port_; }
  // "127.0.0.1:<port>".
  std::string address() const;

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace tollvane::testsupport
