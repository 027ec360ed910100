#include "desktop/src/benchmark/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

namespace tollvane::desktop::benchmark {

namespace {

// How often a race looks at the child and the stop signal while it waits on
// the cancel signal, when nothing else wakes it.
constexpr std::chrono::milliseconds kPollSlice{20};
// How long a race that is woken by the child's end and the cancel signal
// sleeps at most between looks.
constexpr std::chrono::seconds kIdleSlice{60};
// How soon an aborted reader notices.
constexpr int kReadSliceMs = 100;
constexpr std::size_t kChunk = 8192;

int dupOwned(int fd) {
  if (fd < 0) return -1;
  return ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

bool coin() {
  thread_local std::minstd_rand rng{std::random_device{}()};
  return (rng() & 1) != 0;
}

// Waits for the child's end on a thread of its own and then wakes the
// race's wait on the cancel signal, so that a short git run is seen to end
// at once rather than at the race's next look. Inactive where the kernel
// offers no process descriptor; the race then looks every slice.
class ExitWatch {
 public:
  ExitWatch(int pid, const CancelReceiver& wake) {
#ifdef __linux__
    if (pid <= 0) return;
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return;
    int quit[2];
    if (::pipe2(quit, O_CLOEXEC) != 0) {
      ::close(pidfd);
      return;
    }
    quit_ = quit[1];
    thread_ = std::thread([this, pidfd, quitRead = quit[0], wake] {
      pollfd fds[2] = {{pidfd, POLLIN, 0}, {quitRead, POLLIN, 0}};
      int n;
      while ((n = ::poll(fds, 2, -1)) < 0 && errno == EINTR) {
      }
      ::close(pidfd);
      ::close(quitRead);
      if (n > 0 && fds[1].revents != 0) return;  // the race is over
      // The end, or a failed watch that leaves the race to its slices.
      (n > 0 && fds[0].revents != 0 ? ended_ : failed_) = true;
      wake.wake();
    });
#else
    (void)pid;
    (void)wake;
#endif
  }
  ~ExitWatch() {
    if (!thread_.joinable()) return;
    ::close(quit_);  // the watcher's poll sees the other end hang up
    thread_.join();
  }
  ExitWatch(const ExitWatch&) = delete;
  ExitWatch& operator=(const ExitWatch&) = delete;

  // Whether the child's end will wake the race.
  bool watching() const { return thread_.joinable() && !failed_.load(); }
  bool ended() const { return ended_.load(); }

 private:
  std::atomic<bool> ended_{false}, failed_{false};
  int quit_ = -1;
  std::thread thread_;
};

}  // namespace

TreeChild& TreeChild::operator=(TreeChild&& o) noexcept {
  if (this != &o) {
    if (started_ && !reaped_) kill_process_tree(*this);
    child_ = std::move(o.child_);
    started_ = o.started_;
    reaped_ = o.reaped_;
    o.started_ = false;
  }
  return *this;
}

TreeChild::~TreeChild() {
  if (started_ && !reaped_) kill_process_tree(*this);
}

std::optional<TreeChild> TreeChild::spawn(platform::SpawnOptions opt) {
  opt.newProcessGroup = true;
  opt.detach = false;
  auto c = platform::spawn(opt);
  if (!c) return std::nullopt;
  TreeChild t;
  t.child_ = std::move(*c);
  t.started_ = true;
  return t;
}

std::optional<int> TreeChild::id() const {
  if (!started_ || reaped_ || child_.pid() <= 0) return std::nullopt;
  return child_.pid();
}

int TreeChild::takeStdout() { return dupOwned(child_.stdoutFd()); }
int TreeChild::takeStderr() { return dupOwned(child_.stderrFd()); }

base::Result<std::optional<platform::ExitStatus>> TreeChild::tryWait() {
  auto r = child_.tryWait();
  if (r && *r) reaped_ = true;
  return r;
}

void TreeChild::reap() {
  if (!started_ || reaped_) return;
  (void)child_.wait();
  reaped_ = true;
}

void TreeChild::killLeftovers() {
  if (started_) (void)child_.signal(SIGKILL, true);
}

std::vector<std::string> taskkill_arguments(int pid) { return {"/PID", std::to_string(pid), "/T", "/F"}; }

RaceResult race_child_with_cancel(TreeChild& child, std::optional<Clock::time_point> deadline,
                                  const CancelReceiver& cancel, const CancelReceiver* stop) {
  auto childReady = [&]() -> std::optional<RaceResult> {
    auto st = child.tryWait();
    if (!st) return RaceResult{RaceKind::WaitFailed, 0};
    if (*st) return RaceResult{RaceKind::Exited, (*st)->shellStatus()};
    return std::nullopt;
  };
  auto cancelReady = [&]() -> std::optional<RaceResult> {
    if (cancel.get() || cancel.senderGone()) return RaceResult{RaceKind::Cancelled, 0};
    if (stop && (stop->get() || stop->senderGone())) return RaceResult{RaceKind::Cancelled, 0};
    return std::nullopt;
  };
  ExitWatch exit(child.id().value_or(-1), cancel);
  // Once the end was reported, waits no longer wake on it.
  bool endSeen = false;
  for (;;) {
    std::optional<RaceResult> r;
    if (coin()) {
      r = childReady();
      if (!r) r = cancelReady();
    } else {
      r = cancelReady();
      if (!r) r = childReady();
    }
    if (r) return *r;
    auto now = Clock::now();
    if (deadline && now >= *deadline) return RaceResult{RaceKind::Elapsed, 0};
    endSeen = endSeen || exit.ended();
    // The stop signal cannot wake the wait below, so with one the race still
    // looks every slice.
    const bool woken = exit.watching() && !endSeen && !stop;
    auto until = now + (woken ? Clock::duration(kIdleSlice) : Clock::duration(kPollSlice));
    if (deadline && *deadline < until) until = *deadline;
    (void)cancel.waitUntil([&](bool v) { return v || (!endSeen && exit.ended()); }, until);
  }
}

void read_chunks(int fd, const std::atomic<bool>& abort, const std::function<void(std::string_view)>& onChunk) {
  char buf[kChunk];
  while (!abort.load()) {
    pollfd p{fd, POLLIN, 0};
    int pr = ::poll(&p, 1, kReadSliceMs);
    if (pr < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (pr == 0) continue;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;  // a read error ends the stream with what was read
    }
    if (n == 0) return;
    onChunk(std::string_view(buf, static_cast<std::size_t>(n)));
  }
}

struct PipeTaskState {
  std::mutex m;
  std::condition_variable cv;
  bool done = false, failed = false, detached = false;
  std::atomic<bool> abort{false};
  PipeBytes result;
};

PipeTask PipeTask::start(int fd, Body body) {
  auto s = std::make_shared<PipeTaskState>();
  std::thread([s, fd, body = std::move(body)] {
    PipeBytes r;
    bool failed = false;
    try {
      r = body(fd, s->abort);
    } catch (...) {
      failed = true;
    }
    if (fd >= 0) ::close(fd);
    {
      std::lock_guard l(s->m);
      s->result = std::move(r);
      s->failed = failed;
      s->done = true;
    }
    s->cv.notify_all();
  }).detach();
  return PipeTask(std::move(s));
}

PipeTask::~PipeTask() {
  if (s_ && !s_->detached) s_->abort = true;
}

PipeTask::Join PipeTask::join(std::chrono::milliseconds grace, PipeBytes& out) {
  std::unique_lock l(s_->m);
  if (!s_->cv.wait_for(l, grace, [&] { return s_->done; })) return Join::Late;
  if (s_->failed) return Join::Failed;
  out = std::move(s_->result);
  return Join::Done;
}

void PipeTask::abort() { s_->abort = true; }
void PipeTask::detach() { s_->detached = true; }

PipeTask::Body capture_pipe(std::size_t cap) {
  return [cap](int fd, const std::atomic<bool>& abort) {
    PipeBytes r;
    r.bytes.reserve(std::min<std::size_t>(cap, 65536));
    read_chunks(fd, abort, [&](std::string_view c) {
      std::size_t room = cap - r.bytes.size();
      if (c.size() > room) r.truncated = true;
      r.bytes.append(c.substr(0, std::min(room, c.size())));
    });
    return r;
  };
}

std::string join_pipe_reader(std::chrono::milliseconds grace, std::optional<PipeTask> task) {
  if (!task) return {};
  PipeBytes out;
  switch (task->join(grace, out)) {
    case PipeTask::Join::Done: return std::move(out.bytes);
    case PipeTask::Join::Failed: return {};
    case PipeTask::Join::Late: task->abort(); return {};
  }
  return {};
}

void TailRing::append(std::string_view c) {
  if (limit_ == 0) return;
  if (c.size() >= limit_) {
    buf_.assign(c.substr(c.size() - limit_));
    start_ = 0;
    return;
  }
  if (buf_.size() < limit_) {
    std::size_t take = std::min(limit_ - buf_.size(), c.size());
    buf_.append(c.substr(0, take));
    c.remove_prefix(take);
  }
  while (!c.empty()) {
    std::size_t n = std::min(limit_ - start_, c.size());
    std::memcpy(buf_.data() + start_, c.data(), n);
    start_ = (start_ + n) % limit_;
    c.remove_prefix(n);
  }
}

std::string TailRing::take() const {
  std::string out;
  out.reserve(buf_.size());
  out.append(buf_, start_, std::string::npos);
  out.append(buf_, 0, start_);
  return out;
}

std::uint64_t elapsed_ms(Clock::time_point start, Clock::time_point now) {
  if (now <= start) return 0;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace tollvane::desktop::benchmark
