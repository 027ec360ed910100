#include "base/platform/socket_io.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace tollvane::platform {
namespace {

// A connected pair of stream sockets, closed with the test.
struct SocketPair {
  int a = -1, b = -1;
  SocketPair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) a = fds[0], b = fds[1];
  }
  ~SocketPair() {
    if (a >= 0) ::close(a);
    if (b >= 0) ::close(b);
  }
};

TEST(SocketIO, BytesSentArriveAndAnEmptyNonBlockingSocketSaysSo) {
  SocketPair s;
  ASSERT_GE(s.a, 0);
  ASSERT_EQ(::fcntl(s.b, F_SETFL, ::fcntl(s.b, F_GETFL) | O_NONBLOCK), 0);
  char buf[16];
  auto none = receiveSome(s.b, buf, sizeof buf);
  EXPECT_EQ(none.n, -1);
  EXPECT_TRUE(none.wouldBlock);

  auto sent = sendSome(s.a, "hello", 5);
  EXPECT_EQ(sent.n, 5);
  EXPECT_FALSE(sent.wouldBlock);
  waitSocketReady(s.b, false);
  auto got = receiveSome(s.b, buf, sizeof buf);
  ASSERT_EQ(got.n, 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  waitSocketReady(s.a, true);  // an empty send buffer has room at once
}

// A shutdown ends the stream for the reader and makes the next send fail
// with an error, not a SIGPIPE that would end the test program.
TEST(SocketIO, AShutdownEndsTheStreamAndLaterSendsFailQuietly) {
  SocketPair s;
  ASSERT_GE(s.a, 0);
  shutdownSocket(s.a);
  char buf[4];
  waitSocketReady(s.a, false);  // an ended socket counts as ready
  EXPECT_EQ(receiveSome(s.a, buf, sizeof buf).n, 0);
  EXPECT_EQ(receiveSome(s.b, buf, sizeof buf).n, 0);
  auto sent = sendSome(s.a, "x", 1);
  EXPECT_EQ(sent.n, -1);
  EXPECT_FALSE(sent.wouldBlock);
}

}  // namespace
}  // namespace tollvane::platform
