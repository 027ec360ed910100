#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/platform/stop_signals.h"

namespace tollvane::platform {

namespace {

// The write end of the pipe of the innermost live SignalStop (-1: none).
std::atomic<int> gStopFd{-1};
// Handlers between reading gStopFd and their write: a pipe is closed only
// once none of them can still be writing to it.
std::atomic<int> gInHandler{0};

void onStopSignal(int) {
  int saved = errno;
  gInHandler.fetch_add(1);
  int fd = gStopFd.load();
  if (fd >= 0) {
    unsigned char b = 1;
    (void)!::write(fd, &b, 1);
  }
  gInHandler.fetch_sub(1);
  errno = saved;
}

// The live objects, oldest first, and the handling that was in place before
// the first of them. The handler is installed while the list is not empty and
// the earlier handling comes back when it empties, whatever order the objects
// end in, so nothing is left behind once the last one is gone.
struct Registry {
  std::mutex mu;
  std::vector<int> fds;
  struct sigaction oldInt {
  }, oldTerm{};
};

Registry& registry() {
  static Registry* r = new Registry();  // outlives every SignalStop, even static ones
  return *r;
}

}  // namespace

struct SignalStop::State {
  int rd = -1, wr = -1;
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
  {
    Registry& reg = registry();
    std::lock_guard l(reg.mu);
    if (reg.fds.empty()) {
      struct sigaction sa {};
      sa.sa_handler = onStopSignal;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESTART;
      if (::sigaction(SIGINT, &sa, &reg.oldInt) != 0) {
        int e = errno;
        ::close(st->rd);
        ::close(st->wr);
        return base::Error::New(std::string("catch signals: ") + std::strerror(e));
      }
      if (::sigaction(SIGTERM, &sa, &reg.oldTerm) != 0) {
        int e = errno;
        ::sigaction(SIGINT, &reg.oldInt, nullptr);
        ::close(st->rd);
        ::close(st->wr);
        return base::Error::New(std::string("catch signals: ") + std::strerror(e));
      }
    }
    reg.fds.push_back(st->wr);
    gStopFd.store(st->wr);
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
  {
    Registry& reg = registry();
    std::lock_guard l(reg.mu);
    std::erase(reg.fds, s_->wr);
    gStopFd.store(reg.fds.empty() ? -1 : reg.fds.back());
    if (reg.fds.empty()) {
      ::sigaction(SIGINT, &reg.oldInt, nullptr);
      ::sigaction(SIGTERM, &reg.oldTerm, nullptr);
    }
  }
  // A handler that read the old value finishes its write before the pipe goes.
  while (gInHandler.load() != 0) std::this_thread::yield();
  unsigned char zero = 0;
  (void)!::write(s_->wr, &zero, 1);
  if (s_->waiter.joinable()) s_->waiter.join();
  ::close(s_->rd);
  ::close(s_->wr);
}

}  // namespace tollvane::platform
