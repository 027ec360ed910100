// Plain TCP for short probes of a loopback page and for raw exchanges with
// a loopback server: a listener bound to 127.0.0.1 only, and connections
// whose every read, write and connect waits at most until a deadline. Asio
// underneath; each object runs its own operations on the calling thread.
// Local HTTP servers stand on base/server instead.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tollvane::base::tcp {

using Clock = std::chrono::steady_clock;

// A read, write or connect that ran past its deadline: "i/o timeout".
extern const Sentinel ErrTimeout;

class Stream {
 public:
  virtual ~Stream() = default;
  // Reads at most n bytes; 0 at the end of the stream. ErrTimeout when
  // nothing arrived by the deadline.
  virtual Result<std::size_t> read(char* buf, std::size_t n, Clock::time_point deadline) = 0;
  // Writes all of `data`; ErrTimeout when it could not by the deadline.
  virtual Error writeAll(std::string_view data, Clock::time_point deadline) = 0;
  // Ends the sending direction (the peer reads the end of the stream).
  virtual Error shutdownWrite() = 0;
  virtual void close() = 0;
  // The peer's address as the system gives it ("127.0.0.1", "::1", …).
  virtual std::string peerAddress() const = 0;
  // Whether the peer is 127.0.0.0/8 or ::1 (an IPv4 address mapped into
  // IPv6 counts as what it maps).
  virtual bool peerIsLoopback() const = 0;
  // The port of this side of the connection; nothing when it cannot be read.
  virtual std::optional<std::uint16_t> localPort() const = 0;
};

class Listener {
 public:
  virtual ~Listener() = default;
  // The port the listener is bound to; nothing when it cannot be read.
  virtual std::optional<std::uint16_t> port() const = 0;
  enum class Wait { Connection, Deadline, Failed };
  // The next connection, or the deadline, or a failure of the accept.
  virtual Wait accept(Clock::time_point deadline, std::unique_ptr<Stream>& out) = 0;
  // Stops listening: later connects are refused.
  virtual void close() = 0;
};

// A listener on 127.0.0.1 and `port` (0: chosen by the system). Nothing
// else is ever bound: callers cannot ask for another address.
Result<std::unique_ptr<Listener>> listenLoopback(std::uint16_t port = 0);

// A connection to the IP address and port, waiting at most `limit` for it.
Result<std::unique_ptr<Stream>> connect(const std::string& ip, std::uint16_t port, std::chrono::milliseconds limit);

}  // namespace tollvane::base::tcp
