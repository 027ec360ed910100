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
// Signals written into a pipe, and those of them that a waiter has turned
// into a stop: equal once every caught signal has stopped its SignalStop.
std::atomic<unsigned> gCaught{0};
std::atomic<unsigned> gSettled{0};

void onStopSignal(int sig) {
  int saved = errno;
  gInHandler.fetch_add(1);
  int fd = gStopFd.load();
  if (fd >= 0) {
    // The byte is the signal's number (0 is the shutdown marker).
    const auto b = static_cast<unsigned char>(sig);
    if (::write(fd, &b, 1) == 1) gCaught.fetch_add(1);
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
  struct Taken {
    int sig;
    struct sigaction old;
  };
  std::vector<Taken> taken;
};

Registry& registry() {
  static Registry* r = new Registry();  // outlives every SignalStop, even static ones
  return *r;
}

// Called with the registry's lock held.
void giveBack(Registry& reg) {
  for (auto it = reg.taken.rbegin(); it != reg.taken.rend(); ++it) ::sigaction(it->sig, &it->old, nullptr);
  reg.taken.clear();
}

// Called with the registry's lock held; the error's text on failure.
std::string take(Registry& reg) {
  struct sigaction sa {};
  sa.sa_handler = onStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction before {};
    if (::sigaction(sig, nullptr, &before) != 0) continue;
    // Started under nohup: the hang-up is not this process's to end on.
    if (sig == SIGHUP && before.sa_handler == SIG_IGN) continue;
    if (::sigaction(sig, &sa, &before) != 0) {
      const int e = errno;
      giveBack(reg);
      return std::strerror(e);
    }
    reg.taken.push_back({sig, before});
  }
  return {};
}

}  // namespace

struct SignalStop::State {
  int rd = -1, wr = -1;
  std::stop_source source;
  std::atomic<int> signal{0};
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
      if (std::string failed = take(reg); !failed.empty()) {
        ::close(st->rd);
        ::close(st->wr);
        return base::Error::New("catch signals: " + failed);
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
      int none = 0;
      st->signal.compare_exchange_strong(none, b);
      st->source.request_stop();
      gSettled.fetch_add(1);
    }
  });
  return s;
}

std::stop_token SignalStop::token() const { return s_->source.get_token(); }

void SignalStop::requestStop() { s_->source.request_stop(); }

int SignalStop::signal() const { return s_->signal.load(); }

SignalStop::~SignalStop() {
  if (!s_) return;
  {
    Registry& reg = registry();
    std::lock_guard l(reg.mu);
    std::erase(reg.fds, s_->wr);
    gStopFd.store(reg.fds.empty() ? -1 : reg.fds.back());
    if (reg.fds.empty()) giveBack(reg);
  }
  // A handler that read the old value finishes its write before the pipe goes.
  while (gInHandler.load() != 0) std::this_thread::yield();
  // The signals already in the pipe are handled before the marker.
  unsigned char zero = 0;
  (void)!::write(s_->wr, &zero, 1);
  if (s_->waiter.joinable()) s_->waiter.join();
  ::close(s_->rd);
  ::close(s_->wr);
}

void settleStopSignals(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (gInHandler.load() != 0 || gSettled.load() < gCaught.load()) {
    if (std::chrono::steady_clock::now() >= until) return;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

}  // namespace tollvane::platform
