#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/platform/interrupt.h"

#if defined(__linux__) && !defined(SYS_pidfd_open)
#define SYS_pidfd_open 434
#endif

namespace tollvane::platform {

namespace {

std::atomic<int> gWriteFd{-1};
std::atomic<int> gPending{0};
std::size_t gCapacity = 8;

void onSignal(int sig) {
  int saved = errno;
  int fd = gWriteFd.load();
  if (fd >= 0 && static_cast<std::size_t>(gPending.load()) < gCapacity) {
    unsigned char b = static_cast<unsigned char>(sig);
    if (::write(fd, &b, 1) == 1) gPending.fetch_add(1);
  }
  errno = saved;
}

}  // namespace

struct InterruptCatcher::State {
  int rd = -1, wr = -1;
  struct sigaction old {};
  std::mutex mu;
  bool stopped = false;
};

base::Result<std::unique_ptr<InterruptCatcher>> InterruptCatcher::start(std::size_t capacity) {
  std::unique_ptr<InterruptCatcher> c(new InterruptCatcher());
  c->s_ = std::make_unique<State>();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    return base::Error::New(std::string("signal pipe: ") + std::strerror(errno));
  }
  c->s_->rd = fds[0];
  c->s_->wr = fds[1];
  gCapacity = capacity;
  gPending.store(0);
  gWriteFd.store(fds[1]);
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  if (::sigaction(SIGINT, &sa, &c->s_->old) != 0) {
    gWriteFd.store(-1);
    return base::Error::New(std::string("catch interrupt: ") + std::strerror(errno));
  }
  return c;
}

std::optional<int> InterruptCatcher::next() {
  while (true) {
    {
      std::lock_guard<std::mutex> lock(s_->mu);
      if (s_->stopped) return std::nullopt;
    }
    pollfd p{s_->rd, POLLIN, 0};
    int n = ::poll(&p, 1, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    unsigned char b = 0;
    ssize_t r = ::read(s_->rd, &b, 1);
    if (r == 1) {
      if (b == 0) return std::nullopt;  // stop marker
      gPending.fetch_sub(1);
      return static_cast<int>(b);
    }
    if (r < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    return std::nullopt;
  }
}

namespace {

// Hands every signal queued in the catcher's pipe to `onSignal` without
// blocking; false once the stop marker was read.
bool drainSignals(int rd, const std::function<void(int)>& onSignal) {
  unsigned char buf[16];
  for (;;) {
    const ssize_t r = ::read(rd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return true;
    for (ssize_t i = 0; i < r; ++i) {
      if (buf[i] == 0) return false;
      gPending.fetch_sub(1);
      if (onSignal) onSignal(static_cast<int>(buf[i]));
    }
  }
}

}  // namespace

base::Result<ExitStatus> InterruptCatcher::waitFor(Child& child, const std::function<void(int sig)>& onSignal) {
#ifdef __linux__
  // One poll on the child's descriptor and the signal pipe: no thread to
  // start, wake and join around the child's life.
  const int pidfd = child.pid() > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, child.pid(), 0)) : -1;
  if (pidfd >= 0) {
    pollfd fds[2] = {{pidfd, POLLIN, 0}, {s_->rd, POLLIN, 0}};
    bool open = true, ended = false;
    for (;;) {
      const int n = ::poll(fds, open ? 2 : 1, -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;  // left to the thread below
      if (open && fds[1].revents != 0) open = drainSignals(s_->rd, onSignal);
      if (fds[0].revents != 0) {
        ended = true;
        break;
      }
    }
    ::close(pidfd);
    if (ended) {
      if (open) drainSignals(s_->rd, onSignal);
      auto waited = child.wait();
      stop();
      return waited;
    }
  }
#endif
  std::thread reader([this, &onSignal] {
    while (auto sig = next()) {
      if (onSignal) onSignal(*sig);
    }
  });
  auto waited = child.wait();
  stop();
  reader.join();
  return waited;
}

void InterruptCatcher::stop() {
  std::lock_guard<std::mutex> lock(s_->mu);
  if (s_->stopped) return;
  s_->stopped = true;
  ::sigaction(SIGINT, &s_->old, nullptr);
  gWriteFd.store(-1);
  unsigned char zero = 0;
  (void)!::write(s_->wr, &zero, 1);
}

InterruptCatcher::~InterruptCatcher() {
  if (!s_) return;
  stop();
  ::close(s_->rd);
  ::close(s_->wr);
}

std::string signalName(int sig) {
  switch (sig) {
    case SIGHUP: return "hangup";
    case SIGINT: return "interrupt";
    case SIGQUIT: return "quit";
    case SIGILL: return "illegal instruction";
    case SIGTRAP: return "trace/breakpoint trap";
    case SIGABRT: return "aborted";
    case SIGBUS: return "bus error";
    case SIGFPE: return "floating point exception";
    case SIGKILL: return "killed";
    case SIGUSR1: return "user defined signal 1";
    case SIGSEGV: return "segmentation fault";
    case SIGUSR2: return "user defined signal 2";
    case SIGPIPE: return "broken pipe";
    case SIGALRM: return "alarm clock";
    case SIGTERM: return "terminated";
    default: return "signal " + std::to_string(sig);
  }
}

}  // namespace tollvane::platform
