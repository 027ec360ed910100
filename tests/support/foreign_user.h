// Programs of another user on this machine, for the tests of what a
// loopback server or client does with such a user: a child of the test that
// takes on the user "nobody" before it makes any socket (a socket belongs to
// the user that made it) and then only speaks TCP. Taking on another user
// needs root, as the tests have in CI; `canActAsAnotherUser` says whether
// this process can.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tollvane::testsupport {

bool canActAsAnotherUser();

// A child process of another user, with a control pipe: it ends when its
// owner goes (the pipe closes) and is killed then in any case.
class ForeignChild {
 public:
  ForeignChild() = default;
  ~ForeignChild();
  ForeignChild(const ForeignChild&) = delete;
  ForeignChild& operator=(const ForeignChild&) = delete;

 protected:
  // Starts the child, which runs `body` as the other user with the control
  // pipe's ends (`in` to read the owner's words, `out` to answer); the
  // child's own descriptors are only those two. False when it did not
  // start.
  bool start(void (*body)(int in, int out, const void* arg), const void* arg);
  // The next 4-byte answer of the child, or -1 when none came within `limit`.
  int answer(std::chrono::milliseconds limit) const;
  // Sends the child one byte.
  bool tell(char c) const;

 private:
  int pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
};

// `count` connections to 127.0.0.1:`port`, opened by another user and held
// open without a byte sent until this goes.
class ForeignConnections : public ForeignChild {
 public:
  ForeignConnections(std::uint16_t port, int count);
  // Whether all of them were opened.
  bool opened() const { return opened_; }
  // How many of them the server has closed by now.
  int closedByServer() const;

 private:
  // What the child works with, all made before it is.
  struct Args {
    std::uint16_t port;
    int count;
    int* fds;
    pollfd* polls;
  } args_;
  std::vector<int> fds_;
  std::vector<pollfd> polls_;
  bool opened_ = false;
};

// A listener of another user on 127.0.0.1:`port` (0: one the system
// picks) that answers every connection with `reply` (after the first bytes
// of its request) and closes it: a squatter on a port a program of this user
// expects to find its own server on.
class ForeignListener : public ForeignChild {
 public:
  ForeignListener(std::uint16_t port, std::string reply);
  // Whether it listens, and on which port.
  bool listening() const { return port_ != 0; }
  std::uint16_t port() const { return port_; }

 private:
  struct Args {
    std::uint16_t port;
    const std::string* reply;
  } args_;
  std::string reply_;
  std::uint16_t port_ = 0;
};

}  // namespace tollvane::testsupport
