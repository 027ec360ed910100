// The sidecar facility on POSIX: base/platform starts the child; two reader
// threads and a waiter feed the event queue.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

#include "base/platform/process.h"
#include "base/platform/terminal_input.h"
#include "desktop/src/sidecar/process.h"

namespace tollvane::desktop {

namespace {
// Events waiting to be read before the readers stop reading the pipes.
constexpr std::size_t kQueueCap = 256;
// A line this long without its end is passed on as it is: no caller accepts
// one this size, and the reader's memory stays bounded.
constexpr std::size_t kMaxLine = 4u << 20;
}  // namespace

struct SidecarQueue {
  std::mutex m;
  std::condition_variable readable, writable;
  std::deque<SidecarEvent> events;
  bool ended = false;   // the facility has delivered everything
  bool closed = false;  // the receiver is gone

  void push(SidecarEvent ev) {
    std::unique_lock l(m);
    writable.wait(l, [&] { return closed || events.size() < kQueueCap; });
    if (closed) return;
    events.push_back(std::move(ev));
    readable.notify_one();
  }
  void end() {
    std::lock_guard l(m);
    ended = true;
    readable.notify_all();
  }
};

struct SidecarProc {
  platform::Child child;
  int pid = -1;
  std::mutex m;
  bool exited = false;  // the child has ended; its id may be reaped
};

SidecarEvents::~SidecarEvents() { close(); }

void SidecarEvents::close() {
  if (!q_) return;
  {
    std::lock_guard l(q_->m);
    q_->closed = true;
    q_->events.clear();
  }
  q_->writable.notify_all();
  q_.reset();
}

SidecarEvents::Wait SidecarEvents::next(std::chrono::steady_clock::time_point deadline, SidecarEvent& out) {
  if (!q_) return Wait::End;
  std::unique_lock l(q_->m);
  q_->readable.wait_until(l, deadline, [&] { return !q_->events.empty() || q_->ended; });
  bool expired = std::chrono::steady_clock::now() >= deadline;
  if (!q_->events.empty()) {
    if (expired) {
      // Both sources are ready: neither is favoured.
      thread_local std::minstd_rand coin{std::random_device{}()};
      if (coin() & 1) return Wait::Deadline;
    }
    out = std::move(q_->events.front());
    q_->events.pop_front();
    q_->writable.notify_one();
    return Wait::Event;
  }
  if (q_->ended) return Wait::End;
  return Wait::Deadline;
}

int SidecarChild::pid() const { return p_->pid; }

bool SidecarChild::write(std::string_view bytes) {
  int fd = p_->child.stdinFd();
  if (fd < 0) return false;
  // A child that closed its input must not end the app with SIGPIPE: the
  // signal is held for this thread and a pending one taken back afterwards.
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  bool ok = true;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (!ok) {
    timespec zero{0, 0};
    while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

bool SidecarChild::kill() {
  std::lock_guard l(p_->m);
  if (p_->exited) return true;
  return ::kill(p_->pid, SIGKILL) == 0;
}

namespace {

void readLines(int fd, SidecarEvent::Kind kind, const std::shared_ptr<SidecarQueue>& q) {
  std::string buf;
  char chunk[65536];
  auto emit = [&](std::size_t len, std::size_t skip) {
    q->push(SidecarEvent{kind, buf.substr(0, len), std::nullopt, std::nullopt});
    buf.erase(0, len + skip);
  };
  for (;;) {
    auto n = platform::readInput(fd, chunk, sizeof chunk);
    if (!n) {
      q->push(SidecarEvent{SidecarEvent::Kind::Error, "read: " + n.error().message(), std::nullopt, std::nullopt});
      return;
    }
    if (*n == 0) break;
    buf.append(chunk, *n);
    for (;;) {
      auto nl = buf.find('\n');
      if (nl != std::string::npos) {
        emit(nl, 1);
        continue;
      }
      auto cr = buf.find('\r');
      if (cr != std::string::npos) {
        emit(cr, 1);
        continue;
      }
      if (buf.size() >= kMaxLine) emit(buf.size(), 0);
      break;
    }
  }
  if (!buf.empty()) emit(buf.size(), 0);
}

}  // namespace

std::optional<SidecarSpawned> SidecarCommand::spawn() const {
  platform::SpawnOptions opt;
  opt.argv.push_back(program.string());
  for (const auto& a : args) opt.argv.push_back(a);
  platform::Env env = platform::currentEnv();
  for (const auto& [k, v] : this->env) platform::setEnv(env, k, v);
  opt.env = std::move(env);
  opt.in = opt.out = opt.err = platform::Stdio::Pipe;
  auto child = platform::spawn(opt);
  if (!child) return std::nullopt;

  auto proc = std::make_shared<SidecarProc>();
  proc->pid = child->pid();
  proc->child = std::move(*child);
  auto q = std::make_shared<SidecarQueue>();
  const int outFd = proc->child.stdoutFd(), errFd = proc->child.stderrFd();
  std::thread([proc, q, outFd, errFd] {
    std::thread out([&] { readLines(outFd, SidecarEvent::Kind::Stdout, q); });
    std::thread err([&] { readLines(errFd, SidecarEvent::Kind::Stderr, q); });
    out.join();
    err.join();
    // Wait for the end without reaping, so that a kill never reaches a
    // recycled process id; then mark it ended and reap.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(proc->pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    {
      std::lock_guard l(proc->m);
      proc->exited = true;
    }
    auto st = proc->child.wait();
    if (!st) {
      q->push(SidecarEvent{SidecarEvent::Kind::Error, "wait: " + st.error().message(), std::nullopt, std::nullopt});
    } else if (st->exited()) {
      q->push(SidecarEvent{SidecarEvent::Kind::Terminated, {}, st->code, std::nullopt});
    } else {
      q->push(SidecarEvent{SidecarEvent::Kind::Terminated, {}, std::nullopt, st->signal});
    }
    q->end();
  }).detach();
  return SidecarSpawned{SidecarChild(proc), SidecarEvents(q)};
}

}  // namespace tollvane::desktop
