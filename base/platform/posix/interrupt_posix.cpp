/*
 * Turns caught signals into records in a pipe, so that ordinary code can act on them outside the
 * signal handler. start() opens the pipe and installs the handler; next(), takeCaught() and
 * waitUntil() read the records back, the last while also watching a child process. The handler can
 * reach only globals, so the write end, the queue limit and the count of unread records are shared
 * by the whole process. stop() puts the former handlers back and writes a marker that wakes a
 * blocked reader, and the destructor runs it before closing the pipe.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/platform/interrupt.h"

#if defined(__linux__) && !defined(SYS_pidfd_open)
#define SYS_pidfd_open 434
#endif

namespace tollvane::platform {

namespace {

// One caught signal as the handler writes it into the pipe. A write this
// small is atomic, and every read asks for whole records, so the reader
// never sees a part of one. A record with number 0 is the stop marker.
struct Record {
  std::int32_t number = 0;
  std::int32_t sender = 0;
  std::int32_t fromTerminal = 0;
};

// The pipe end the handler writes to; -1 makes the handler drop what it gets.
std::atomic<int> gWriteFd{-1};
// Records written and not yet read. With a capacity of 8 and eight unread, a ninth signal is
// dropped.
std::atomic<int> gPending{0};
std::size_t gCapacity = 8;

void onSignal(int sig, siginfo_t* info, void*) {
  // The handler can interrupt code between a failed call and its look at errno, so the old value
  // is put back at the end.
  int saved = errno;
  int fd = gWriteFd.load();
  if (fd >= 0 && static_cast<std::size_t>(gPending.load()) < gCapacity) {
    Record r;
    r.number = sig;
    if (info != nullptr) {
      // The terminal's signals (Ctrl+C, a hang-up) come from the kernel,
      // sent to the whole foreground group; kill() names its sender.
      r.fromTerminal = info->si_code == SI_KERNEL ? 1 : 0;
      if (info->si_code == SI_USER || info->si_code == SI_QUEUE || info->si_code == SI_TKILL) r.sender = info->si_pid;
    }
    // The pipe does not block, so a full one fails the write instead of hanging the handler. Only
    // a whole record is counted.
    if (::write(fd, &r, sizeof r) == static_cast<ssize_t>(sizeof r)) gPending.fetch_add(1);
  }
  errno = saved;
}

// The result takes the terminal flag before the sender, the reverse of their order in Record.
CaughtSignal caught(const Record& r) { return {r.number, r.fromTerminal != 0, r.sender}; }

}  // namespace

struct InterruptCatcher::State {
  int rd = -1, wr = -1;
  std::vector<std::pair<int, struct sigaction>> old;
  std::mutex mu;
  bool stopped = false;
};

base::Result<std::unique_ptr<InterruptCatcher>> InterruptCatcher::start(std::size_t capacity,
                                                                        const std::vector<int>& signals) {
  std::unique_ptr<InterruptCatcher> c(new InterruptCatcher());
  c->s_ = std::make_unique<State>();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    return base::Error::New(std::string("signal pipe: ") + std::strerror(errno));
  }
  c->s_->rd = fds[0];
  c->s_->wr = fds[1];
  // The globals are set before the first sigaction(), since a signal may arrive as soon as its
  // handler is in place.
  gCapacity = capacity;
  gPending.store(0);
  gWriteFd.store(fds[1]);
  struct sigaction sa {};
  sa.sa_sigaction = onSignal;
  sigemptyset(&sa.sa_mask);
  // SA_RESTART does not cover poll(), which still fails with EINTR; the waiting loops below
  // therefore handle it. SA_SIGINFO is what gives the handler `info`.
  sa.sa_flags = SA_RESTART | SA_SIGINFO;
  for (int sig : signals) {
    struct sigaction before {};
    // Started under nohup: the hang-up is not this process's to handle.
    if (sig == SIGHUP && ::sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    if (::sigaction(sig, &sa, &before) != 0) {
      const int e = errno;
      c->stop();  // gives back what was already taken
      return base::Error::New(std::string("catch signals: ") + std::strerror(e));
    }
    c->s_->old.emplace_back(sig, before);
  }
  return c;
}

std::optional<int> InterruptCatcher::next() {
  while (true) {
    {
      // The lock is let go before poll(); held across it, stop() could not get in to write the
      // marker that ends the wait.
      std::lock_guard<std::mutex> lock(s_->mu);
      if (s_->stopped) return std::nullopt;
    }
    pollfd p{s_->rd, POLLIN, 0};
    int n = ::poll(&p, 1, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    Record r;
    ssize_t got = ::read(s_->rd, &r, sizeof r);
    if (got == static_cast<ssize_t>(sizeof r)) {
      if (r.number == 0) return std::nullopt;  // stop marker
      gPending.fetch_sub(1);
      return static_cast<int>(r.number);
    }
    // Another reader may have emptied the pipe between poll() and read(), so this goes back to
    // waiting.
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    return std::nullopt;
  }
}

namespace {

// Hands every signal queued in the catcher's pipe to `onSignal` without
// blocking; false once the stop marker was read.
bool drainSignals(int rd, const std::function<void(const CaughtSignal&)>& onSignal) {
  Record buf[8];
  for (;;) {
    const ssize_t r = ::read(rd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    // An empty pipe gives EAGAIN, the normal way out of this loop.
    if (r <= 0) return true;
    for (std::size_t i = 0; i < static_cast<std::size_t>(r) / sizeof(Record); ++i) {
      if (buf[i].number == 0) return false;
      gPending.fetch_sub(1);
      onSignal(caught(buf[i]));
    }
  }
}

}  // namespace

std::vector<CaughtSignal> InterruptCatcher::takeCaught() {
  std::vector<CaughtSignal> out;
  {
    std::lock_guard<std::mutex> lock(s_->mu);
    if (s_->stopped) return out;
  }
  drainSignals(s_->rd, [&out](const CaughtSignal& s) { out.push_back(s); });
  return out;
}

base::Result<std::optional<ExitStatus>> InterruptCatcher::waitUntil(
    Child& child, const std::function<WaitLimit(const CaughtSignal&)>& onSignal) {
  using Clock = std::chrono::steady_clock;
  WaitLimit limit;
  const auto handle = [&](const CaughtSignal& s) {
    if (!onSignal) return;
    // Only an earlier limit replaces the current one: with 5 s left, an answer of 10 s changes
    // nothing and one of 2 s shortens the wait.
    if (const WaitLimit at = onSignal(s); at && (!limit || *at < *limit)) limit = at;
  };
  // Where the system tells of the child's end through a descriptor, one poll
  // waits for both; else the child is looked at every 20 ms between signals.
  int pidfd = -1;
#ifdef __linux__
  if (child.pid() > 0) pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid(), 0));
#endif
  struct ClosePidfd {
    int& fd;
    ~ClosePidfd() {
      if (fd >= 0) ::close(fd);
    }
  } closePidfd{pidfd};
  bool open = true;
  for (;;) {
    int timeout = pidfd >= 0 ? -1 : 20;
    if (limit) {
      // Rounded up, so 0.3 ms left waits 1 ms instead of spinning on 0. With 90 s left, poll()
      // runs for 60 s and the loop comes round again.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*limit - Clock::now()).count();
      const int bounded = static_cast<int>(std::clamp<long long>(left, 0, 60000));
      timeout = timeout < 0 ? bounded : std::min(timeout, bounded);
    }
    // poll() skips negative descriptors, which switches off the pipe after the stop marker and the
    // pidfd where there is none.
    pollfd fds[2] = {{open ? s_->rd : -1, POLLIN, 0}, {pidfd, POLLIN, 0}};
    const int n = ::poll(fds, 2, timeout);
    if (n < 0 && errno != EINTR) {
      // Nothing left to watch with: wait for the end alone.
      auto waited = child.wait();
      if (open) drainSignals(s_->rd, handle);
      if (!waited) return waited.error();
      return std::optional<ExitStatus>(*waited);
    }
    if (n > 0 && open && fds[0].revents != 0) open = drainSignals(s_->rd, handle);
    bool ended = false;
    if (pidfd >= 0) {
      ended = n > 0 && fds[1].revents != 0;
    } else {
      auto polled = child.tryWait();
      if (!polled) return polled.error();
      ended = polled->has_value();
    }
    if (ended) {
      // Signals that came in before the child's end was seen still reach the callback before the
      // result is returned.
      if (open) drainSignals(s_->rd, handle);
      auto waited = child.wait();
      if (!waited) return waited.error();
      return std::optional<ExitStatus>(*waited);
    }
    // The empty result means the limit passed while the child had not been seen to end; it has not
    // been reaped, so the caller can wait again.
    if (limit && Clock::now() >= *limit) return std::optional<ExitStatus>();
  }
}

// The wrapped callback never sets a limit, so waitUntil() cannot return its empty result here. The
// catcher is stopped afterwards, even when the wait failed.
base::Result<ExitStatus> InterruptCatcher::waitFor(Child& child, const std::function<void(int sig)>& onSignal) {
  auto waited = waitUntil(child, [&onSignal](const CaughtSignal& s) {
    if (onSignal) onSignal(s.number);
    return WaitLimit();
  });
  stop();
  if (!waited) return waited.error();
  return **waited;  // unbounded: it ended
}

void InterruptCatcher::stop() {
  std::lock_guard<std::mutex> lock(s_->mu);
  if (s_->stopped) return;
  s_->stopped = true;
  // Undone in reverse: if a signal was listed twice, its second saved entry is this catcher's own
  // handler, and the original must be the last one put back.
  for (auto it = s_->old.rbegin(); it != s_->old.rend(); ++it) ::sigaction(it->first, &it->second, nullptr);
  gWriteFd.store(-1);
  const Record marker;
  (void)!::write(s_->wr, &marker, sizeof marker);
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
