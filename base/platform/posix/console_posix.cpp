/*
 * Asks a terminal for its size and keeps it in raw input while a RawMode lives. enable() changes a
 * copy of the current settings and stores the original on the heap; restore(), run by the
 * destructor and by move assignment, writes it back and frees it. A non-null saved_ marks the
 * object that owes the restore, so a move clears it in the source.
 */
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "base/platform/console.h"
#include "base/platform/syserror.h"

namespace tollvane::platform {

struct RawMode::Saved {
  termios mode;
};

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

std::optional<TermSize> terminalSize(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return std::nullopt;
  return TermSize{ws.ws_col, ws.ws_row};
}

base::Result<RawMode> RawMode::enable(int fd) {
  termios old{};
  if (::tcgetattr(fd, &old) != 0) return errnoError(errno);
  termios raw = old;
  // Bytes one at a time, unechoed, untranslated (Enter arrives as '\r').
  // Output processing stays on, so "\n" still starts a new line.
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  // ISIG stays set, so Ctrl-C still raises its signal.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &raw) != 0) return errnoError(errno);
  RawMode m;
  m.fd_ = fd;
  m.saved_ = new Saved{old};
  return m;
}

RawMode::RawMode(RawMode&& o) noexcept : fd_(o.fd_), saved_(o.saved_) {
  o.saved_ = nullptr;
  o.fd_ = -1;
}

RawMode& RawMode::operator=(RawMode&& o) noexcept {
  if (this != &o) {
    // Overwriting saved_ first would lose this object's own settings.
    restore();
    fd_ = o.fd_;
    saved_ = o.saved_;
    o.saved_ = nullptr;
    o.fd_ = -1;
  }
  return *this;
}

RawMode::~RawMode() { restore(); }

void RawMode::restore() {
  if (!saved_) return;
  (void)::tcsetattr(fd_, TCSANOW, &saved_->mode);
  delete saved_;
  saved_ = nullptr;
}

}  // namespace tollvane::platform
