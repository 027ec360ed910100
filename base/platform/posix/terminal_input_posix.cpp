/*
 * Waits for and reads input on a descriptor, and switches a terminal to delivering single keys.
 * KeyMode keeps the earlier attributes on the heap and puts them back on destruction; a move hands
 * that duty over, so only one object owes it.
 */
#include "base/platform/terminal_input.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include <utility>

namespace tollvane::platform {

namespace {
base::Error sysError(const char* what, int err) {
  return base::Error::New(std::string(what) + ": " + std::strerror(err));
}
}  // namespace

base::Result<std::size_t> readInput(int fd, char* buf, std::size_t n) {
  for (;;) {
    ssize_t r = ::read(fd, buf, n);
    if (r >= 0) return static_cast<std::size_t>(r);
    if (errno == EINTR) continue;
    return sysError("read", errno);
  }
}

bool waitInput(int fd, std::chrono::milliseconds timeout) {
  pollfd p{fd, POLLIN, 0};
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Recomputed after each EINTR, so signals don't restart the wait: 100 ms interrupted after 40
    // leaves at most 60.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A negative timeout would make poll block indefinitely.
    if (left.count() < 0) left = std::chrono::milliseconds(0);
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r > 0) return true;  // readable, hung up or in error: a read will tell
    if (r == 0) return false;
    if (errno != EINTR) return true;
  }
}

struct KeyMode::Saved {
  termios attrs{};
};

base::Result<KeyMode> KeyMode::enable(int fd) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return sysError("get terminal mode", errno);
  KeyMode m;
  m.fd_ = fd;
  m.saved_ = new Saved{t};
  termios raw = t;
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP);
  // Without ISIG, Ctrl-C arrives as byte 3 instead of raising SIGINT; without ICANON, bytes arrive
  // before Enter.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
    // Kept first, since restore() may overwrite errno.
    int e = errno;
    m.restore();
    return sysError("set terminal mode", e);
  }
  return m;
}

KeyMode::KeyMode(KeyMode&& o) noexcept : fd_(std::exchange(o.fd_, -1)), saved_(std::exchange(o.saved_, nullptr)) {}

KeyMode& KeyMode::operator=(KeyMode&& o) noexcept {
  if (this != &o) {
    // The terminal held so far gets its attributes back before its Saved pointer is replaced.
    restore();
    fd_ = std::exchange(o.fd_, -1);
    saved_ = std::exchange(o.saved_, nullptr);
  }
  return *this;
}

KeyMode::~KeyMode() { restore(); }

void KeyMode::restore() {
  if (saved_) {
    if (fd_ >= 0) ::tcsetattr(fd_, TCSANOW, &saved_->attrs);
    delete saved_;
    saved_ = nullptr;
  }
  fd_ = -1;
}

}  // namespace tollvane::platform
