#include "tests/support/foreign_user.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace tollvane::testsupport {

namespace {

// The other user's ids, read before the child is made (the child of a
// process with threads calls nothing but the system).
struct OtherUser {
  uid_t uid = 0;
  gid_t gid = 0;
};

std::optional<OtherUser> nobody() {
  const passwd* pw = ::getpwnam("nobody");
  if (!pw || pw->pw_uid == 0) return std::nullopt;
  return OtherUser{pw->pw_uid, pw->pw_gid};
}

bool writeAllFd(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

void answerInt(int out, int value) { (void)writeAllFd(out, &value, sizeof value); }

// The owner's next byte; 0 when the owner has gone.
char nextWord(int in) {
  char c = 0;
  for (;;) {
    const ssize_t n = ::read(in, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    return n == 1 ? c : 0;
  }
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

}  // namespace

bool canActAsAnotherUser() { return ::geteuid() == 0 && nobody().has_value(); }

ForeignChild::~ForeignChild() {
  if (toChild_ >= 0) ::close(toChild_);
  if (fromChild_ >= 0) ::close(fromChild_);
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

bool ForeignChild::start(void (*body)(int in, int out, const void* arg), const void* arg) {
  const auto user = nobody();
  if (!user || ::geteuid() != 0) return false;
  int down[2], up[2];
  if (::pipe2(down, O_CLOEXEC) != 0) return false;
  if (::pipe2(up, O_CLOEXEC) != 0) {
    ::close(down[0]);
    ::close(down[1]);
    return false;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    for (int fd : {down[0], down[1], up[0], up[1]}) ::close(fd);
    return false;
  }
  if (pid == 0) {
    // Only its two ends of the pipes stay open: none of the test's sockets
    // (a server's listener held here would outlive the server).
    const int in = down[0], out = up[1];
    const unsigned lo = static_cast<unsigned>(std::min(in, out)), hi = static_cast<unsigned>(std::max(in, out));
    if (lo > 3) ::close_range(3, lo - 1, 0);
    if (hi > lo + 1) ::close_range(lo + 1, hi - 1, 0);
    ::close_range(hi + 1, ~0u, 0);
    // The system calls themselves: the C library's would signal the
    // parent's threads, which the child does not have.
    if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setgid, user->gid) != 0 ||
        ::syscall(SYS_setuid, user->uid) != 0)
      ::_exit(1);
    // Set after the change of user, which clears it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    body(in, out, arg);
    ::_exit(0);
  }
  ::close(down[0]);
  ::close(up[1]);
  pid_ = pid;
  toChild_ = down[1];
  fromChild_ = up[0];
  return true;
}

int ForeignChild::answer(std::chrono::milliseconds limit) const {
  int value = 0;
  std::size_t got = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (got < sizeof value) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return -1;
    pollfd p{fromChild_, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return -1;
    const ssize_t n = ::read(fromChild_, reinterpret_cast<char*>(&value) + got, sizeof value - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    got += static_cast<std::size_t>(n);
  }
  return value;
}

bool ForeignChild::tell(char c) const { return toChild_ >= 0 && writeAllFd(toChild_, &c, 1); }

ForeignConnections::ForeignConnections(std::uint16_t port, int count)
    : fds_(static_cast<std::size_t>(count), -1), polls_(static_cast<std::size_t>(count)) {
  args_ = Args{port, count, fds_.data(), polls_.data()};
  const bool started = start(
      [](int in, int out, const void* arg) {
        const auto& r = *static_cast<const Args*>(arg);
        const int n = r.count;
        rlimit lim{};
        if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < static_cast<rlim_t>(n) + 64) {
          lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, static_cast<rlim_t>(n) + 64);
          ::setrlimit(RLIMIT_NOFILE, &lim);
        }
        const sockaddr_in addr = loopback(r.port);
        int opened = 0;
        for (; opened < n; ++opened) {
          const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
          if (fd < 0) break;
          if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            break;
          }
          r.fds[opened] = fd;
        }
        answerInt(out, opened);
        while (nextWord(in) == 'c') {
          // Closed by the server: the end of the stream, or a reset.
          for (int i = 0; i < opened; ++i) r.polls[i] = pollfd{r.fds[i], POLLIN | POLLRDHUP, 0};
          (void)::poll(r.polls, static_cast<nfds_t>(opened), 0);
          int closed = 0;
          for (int i = 0; i < opened; ++i) {
            if (!(r.polls[i].revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR))) continue;
            char c;
            const ssize_t got = ::recv(r.fds[i], &c, 1, MSG_PEEK | MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) ++closed;
          }
          answerInt(out, closed);
        }
      },
      &args_);
  // Each connect waits while the server's listen queue is full.
  opened_ = started && answer(std::chrono::seconds(120)) == count;
}

int ForeignConnections::closedByServer() const { return tell('c') ? answer(std::chrono::seconds(10)) : -1; }

ForeignListener::ForeignListener(std::uint16_t port, std::string reply) : reply_(std::move(reply)) {
  args_ = Args{port, &reply_};
  const bool started = start(
      [](int in, int out, const void* arg) {
        const auto& a = *static_cast<const Args*>(arg);
        const int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        const sockaddr_in addr = loopback(a.port);
        sockaddr_in bound{};
        socklen_t len = sizeof bound;
        const bool ok = lfd >= 0 && ::setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
                        ::bind(lfd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
                        ::listen(lfd, 64) == 0 && ::getsockname(lfd, reinterpret_cast<sockaddr*>(&bound), &len) == 0;
        answerInt(out, ok ? ntohs(bound.sin_port) : 0);
        if (!ok) return;
        for (;;) {
          pollfd p[2] = {{in, POLLIN, 0}, {lfd, POLLIN, 0}};
          if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
          }
          if (p[0].revents) return;  // the owner has gone
          if (!(p[1].revents & POLLIN)) continue;
          const int c = ::accept(lfd, nullptr, nullptr);
          if (c < 0) continue;
          // The request's first bytes, then the reply and the end.
          pollfd rp{c, POLLIN, 0};
          if (::poll(&rp, 1, 1000) > 0) {
            char buf[4096];
            (void)::recv(c, buf, sizeof buf, 0);
          }
          std::size_t sent = 0;
          while (sent < a.reply->size()) {
            const ssize_t n = ::send(c, a.reply->data() + sent, a.reply->size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
          }
          ::shutdown(c, SHUT_WR);
          ::close(c);
        }
      },
      &args_);
  const int bound = started ? answer(std::chrono::seconds(20)) : -1;
  if (bound > 0 && bound <= 65535) port_ = static_cast<std::uint16_t>(bound);
}

}  // namespace tollvane::testsupport
