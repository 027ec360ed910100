#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "base/platform/stop_signals.h"

namespace tollvane::platform {

namespace {

std::atomic<int> gStopFd{-1};

void onStopSignal(int) {
  int saved = errno;
  int fd = gStopFd.load();
  if (fd >= 0) {
    unsigned char b = 1;
    (void)!::write(fd, &b, 1);
  }
  errno = saved;
}

}  // namespace

struct SignalStop::State {
  int rd = -1, wr = -1;
  int previousFd = -1;  // of an enclosing SignalStop, which gets the signals back
  struct sigaction oldInt {}, oldTerm {};
  std::stop_source source;
  std::thread waiter;
};

base::Result<std::unique_ptr<SignalStop>> SignalStop::start() {
  std::unique_ptr<SignalStop> s(new SignalStop());
  s->s_ = std::make_unique<State>();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    return base::Error::New(std::string("signal pipe: ") + std::strerror(errno));
  }
  State* st = s->s_.get();
  st->rd = fds[0];
  st->wr = fds[1];
  st->previousFd = gStopFd.exchange(fds[1]);
  struct sigaction sa {};
  sa.sa_handler = onStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  if (::sigaction(SIGINT, &sa, &st->oldInt) != 0 || ::sigaction(SIGTERM, &sa, &st->oldTerm) != 0) {
    int e = errno;
    ::sigaction(SIGINT, &st->oldInt, nullptr);
    gStopFd.store(st->previousFd);
    ::close(st->rd);
    ::close(st->wr);
    st->rd = st->wr = -1;
    return base::Error::New(std::string("catch signals: ") + std::strerror(e));
  }
  st->waiter = std::thread([st] {
    while (true) {
      pollfd p{st->rd, POLLIN, 0};
      int n = ::poll(&p, 1, -1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      unsigned char b = 0;
      ssize_t r = ::read(st->rd, &b, 1);
      if (r < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (r != 1 || b == 0) return;  // 0: shutdown marker
      st->source.request_stop();
    }
  });
  return s;
}

std::stop_token SignalStop::token() const { return s_->source.get_token(); }

void SignalStop::requestStop() { s_->source.request_stop(); }

SignalStop::~SignalStop() {
  if (!s_) return;
  ::sigaction(SIGINT, &s_->oldInt, nullptr);
  ::sigaction(SIGTERM, &s_->oldTerm, nullptr);
  gStopFd.store(s_->previousFd);
  unsigned char zero = 0;
  (void)!::write(s_->wr, &zero, 1);
  if (s_->waiter.joinable()) s_->waiter.join();
  ::close(s_->rd);
  ::close(s_->wr);
}

}  // namespace tollvane::platform
