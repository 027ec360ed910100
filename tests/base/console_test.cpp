#include "base/platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace tollvane::platform {
namespace {

// A pseudo-terminal pair: the test drives the master, the code under test
// sees the slave as its console.
class Pty {
 public:
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    const char* name = ::ptsname(master_);
    if (name) slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~Pty() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  bool ok() const { return master_ >= 0 && slave_ >= 0; }
  int master() const { return master_; }
  int slave() const { return slave_; }

 private:
  int master_ = -1, slave_ = -1;
};

termios attrs(int fd) {
  termios t{};
  EXPECT_EQ(::tcgetattr(fd, &t), 0);
  return t;
}

TEST(Console, TerminalTest) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  EXPECT_TRUE(isTerminal(pty.slave()));
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  EXPECT_FALSE(isTerminal(p[0]));
  EXPECT_FALSE(isTerminal(p[1]));
  ::close(p[0]);
  ::close(p[1]);
  testsupport::TempDir dir;
  int f = ::open((dir / "f").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  EXPECT_FALSE(isTerminal(f));
  ::close(f);
  EXPECT_FALSE(isTerminal(-1));
}

TEST(Console, TerminalSize) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  winsize ws{};
  ws.ws_col = 132;
  ws.ws_row = 43;
  ASSERT_EQ(::ioctl(pty.master(), TIOCSWINSZ, &ws), 0);
  auto size = terminalSize(pty.slave());
  ASSERT_TRUE(size);
  EXPECT_EQ(size->cols, 132);
  EXPECT_EQ(size->rows, 43);
  ws.ws_col = 0;  // a terminal that reports no width has no usable size
  ASSERT_EQ(::ioctl(pty.master(), TIOCSWINSZ, &ws), 0);
  EXPECT_FALSE(terminalSize(pty.slave()));
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  EXPECT_FALSE(terminalSize(p[0]));
  ::close(p[0]);
  ::close(p[1]);
}

TEST(RawMode, KeysUnechoedUnbufferedSignalsKeptAndRestored) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  const termios before = attrs(pty.slave());
  ASSERT_TRUE(before.c_lflag & ECHO);
  ASSERT_TRUE(before.c_lflag & ICANON);
  {
    auto raw = RawMode::enable(pty.slave());
    ASSERT_TRUE(raw.ok()) << raw.error().message();
    EXPECT_TRUE(raw->active());
    termios now = attrs(pty.slave());
    EXPECT_FALSE(now.c_lflag & ECHO);
    EXPECT_FALSE(now.c_lflag & ICANON);
    EXPECT_TRUE(now.c_lflag & ISIG);   // Ctrl+C still interrupts
    EXPECT_TRUE(now.c_oflag & OPOST);  // "\n" still starts a new line
    EXPECT_EQ(now.c_cc[VMIN], 1);

    // A key arrives at once, without Enter, and is not echoed back.
    ASSERT_EQ(::write(pty.master(), "c", 1), 1);
    char b = 0;
    ASSERT_EQ(::read(pty.slave(), &b, 1), 1);
    EXPECT_EQ(b, 'c');
    // Enter comes through as a carriage return.
    ASSERT_EQ(::write(pty.master(), "\r", 1), 1);
    ASSERT_EQ(::read(pty.slave(), &b, 1), 1);
    EXPECT_EQ(b, '\r');
    int pending = 0;
    ASSERT_EQ(::ioctl(pty.master(), FIONREAD, &pending), 0);
    EXPECT_EQ(pending, 0) << "input was echoed";

    // Moving hands the restore duty over exactly once.
    RawMode moved = std::move(*raw);
    EXPECT_FALSE(raw->active());
    EXPECT_TRUE(moved.active());
    raw->restore();  // the moved-from mode restores nothing
    EXPECT_FALSE(attrs(pty.slave()).c_lflag & ECHO);
  }
  termios after = attrs(pty.slave());
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
}

TEST(RawMode, RestoreIsIdempotent) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  auto raw = RawMode::enable(pty.slave());
  ASSERT_TRUE(raw.ok());
  raw->restore();
  EXPECT_FALSE(raw->active());
  EXPECT_TRUE(attrs(pty.slave()).c_lflag & ECHO);
  // Someone else changes the mode afterwards; a second restore must not undo it.
  termios t = attrs(pty.slave());
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  ASSERT_EQ(::tcsetattr(pty.slave(), TCSANOW, &t), 0);
  raw->restore();
  EXPECT_FALSE(attrs(pty.slave()).c_lflag & ECHO);
}

TEST(RawMode, NotATerminalIsAnError) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  auto raw = RawMode::enable(p[0]);
  EXPECT_FALSE(raw.ok());
  ::close(p[0]);
  ::close(p[1]);
}

}  // namespace
}  // namespace tollvane::platform
