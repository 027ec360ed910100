// The sidecar facility: base/platform starts the child; two line readers on
// threads of their own and a waiter feed the event queue.
#include "desktop/src/sidecar/process.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

#include "base/platform/descriptors.h"
#include "base/platform/line_reader.h"
#include "base/platform/process.h"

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
  // A child that closed its input fails the write; it never ends the app.
  return platform::writeAll(p_->child.stdinFd(), bytes);
}

bool SidecarChild::kill() {
  std::lock_guard l(p_->m);
  if (p_->exited) return true;
  return !platform::terminateProcess(p_->pid, true);
}

namespace {

void readLines(int fd, SidecarEvent::Kind kind, const std::shared_ptr<SidecarQueue>& q) {
  platform::LineReader lines(fd, kMaxLine);
  for (;;) {
    auto line = lines.next();
    if (!line) {
      q->push(SidecarEvent{SidecarEvent::Kind::Error, "read: " + line.error().message(), std::nullopt, std::nullopt});
      return;
    }
    if (!*line) return;
    q->push(SidecarEvent{kind, std::move(**line), std::nullopt, std::nullopt});
  }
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
    (void)proc->child.waitEnded();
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
