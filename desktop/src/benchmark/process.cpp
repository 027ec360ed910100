/*
 * Starts child processes, waits for them against a deadline and cancel signals, and collects their
 * output on background threads. A started child has to be reaped or have its tree killed, and its
 * handle does the latter when it is dropped or overwritten first. Output travels from a duplicated
 * pipe descriptor through a reader thread into state shared with the task handle, where a join
 * with a grace period picks it up. The race only reports how the wait ended; stopping a child that
 * is still running is left to the caller or to the handle's destructor.
 */
#include "desktop/src/benchmark/process.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "base/platform/descriptors.h"
#include "base/platform/process_tree.h"

namespace tollvane::desktop::benchmark {

namespace {

// How often a race looks at the child and the stop signal while it waits on
// the cancel signal, when nothing else wakes it.
constexpr std::chrono::milliseconds kPollSlice{20};
// How long a race that is woken by the child's end and the cancel signal
// sleeps at most between looks.
constexpr std::chrono::seconds kIdleSlice{60};
// How soon an aborted reader notices.
constexpr std::chrono::milliseconds kReadSlice{100};
constexpr std::size_t kChunk = 8192;

bool coin() {
  // One generator per thread, so concurrent races share no state and need no lock.
  thread_local std::minstd_rand rng{std::random_device{}()};
  return (rng() & 1) != 0;
}

}  // namespace

TreeChild& TreeChild::operator=(TreeChild&& o) noexcept {
  if (this != &o) {
    if (started_ && !reaped_) kill_process_tree(*this);
    child_ = std::move(o.child_);
    started_ = o.started_;
    reaped_ = o.reaped_;
    // Without this the moved-from handle's destructor would kill the tree that now belongs to this
    // one.
    o.started_ = false;
  }
  return *this;
}

TreeChild::~TreeChild() {
  if (started_ && !reaped_) kill_process_tree(*this);
}

std::optional<TreeChild> TreeChild::spawn(platform::SpawnOptions opt) {
  // Set whatever the caller asked for: killLeftovers signals the child's group, which must not be
  // the app's own.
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
  // Once a child is reaped the system may give its number to another process, so the id is
  // withheld.
  if (!started_ || reaped_ || child_.pid() <= 0) return std::nullopt;
  return child_.pid();
}

// A duplicate, because the reader closes its descriptor itself while child_ keeps its own.
int TreeChild::takeStdout() { return platform::duplicateDescriptor(child_.stdoutFd()); }
int TreeChild::takeStderr() { return platform::duplicateDescriptor(child_.stderrFd()); }

base::Result<std::optional<platform::ExitStatus>> TreeChild::tryWait() {
  auto r = child_.tryWait();
  // An error or a child still running leaves reaped_ unset, so the destructor still kills the
  // tree.
  if (r && *r) reaped_ = true;
  return r;
}

void TreeChild::reap() {
  if (!started_ || reaped_) return;
  (void)child_.wait();
  reaped_ = true;
}

void TreeChild::killLeftovers() {
  if (started_) platform::killGroup(child_);
}

std::vector<std::string> taskkill_arguments(int pid) { return {"/PID", std::to_string(pid), "/T", "/F"}; }

std::vector<int> descendant_pids(int pid) { return platform::descendantPids(pid); }

void kill_process_tree(TreeChild& child) {
  // The kill comes before the reap, which blocks until the child ends and after which id() is
  // empty.
  if (child.id()) platform::killTree(child.raw());
  child.reap();
}

void stop_abandoned_group(int id, std::uint64_t leaderStart) { platform::stopAbandonedGroup(id, leaderStart); }

RaceResult race_child_with_cancel(TreeChild& child, std::optional<Clock::time_point> deadline,
                                  const CancelReceiver& cancel, const CancelReceiver* stop) {
  auto childReady = [&]() -> std::optional<RaceResult> {
    auto st = child.tryWait();
    if (!st) return RaceResult{RaceKind::WaitFailed, 0};
    if (*st) return RaceResult{RaceKind::Exited, (*st)->shellStatus()};
    return std::nullopt;
  };
  auto cancelReady = [&]() -> std::optional<RaceResult> {
    // A vanished sender counts as a cancel.
    if (cancel.get() || cancel.senderGone()) return RaceResult{RaceKind::Cancelled, 0};
    if (stop && (stop->get() || stop->senderGone())) return RaceResult{RaceKind::Cancelled, 0};
    return std::nullopt;
  };
  // The child's end wakes the wait on the cancel signal below, so that a
  // short git run is seen to end at once rather than at the next look.
  platform::ExitWatch exit(child.id().value_or(-1), [&cancel] { cancel.wake(); });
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
    // Checked after the child, so one that has already ended when the deadline passes is reported
    // as Exited or Cancelled, not Elapsed.
    if (deadline && now >= *deadline) return RaceResult{RaceKind::Elapsed, 0};
    // The end can be reported before tryWait yields a status. Latching it keeps the wait's
    // condition from being true at once on every pass, which would spin; the race polls every 20
    // ms instead.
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
    auto n = platform::readWithin(fd, buf, sizeof buf, kReadSlice);
    if (!n) return;  // a read error ends the stream with what was read
    // Nothing arrived within the slice: go round to look at the abort flag again.
    if (!*n) continue;
    if (**n == 0) return;
    // The view points into buf, which the next read overwrites, so onChunk must copy what it
    // keeps.
    onChunk(std::string_view(buf, **n));
  }
}

// Owned jointly by the handle and the thread, so a reader can outlive its handle. The mutex guards
// done, failed and result; abort is atomic because the reader polls it without the lock.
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
    // An exception leaving the thread's function would terminate the whole app, so it becomes a
    // failed join.
    try {
      r = body(fd, s->abort);
    } catch (...) {
      failed = true;
    }
    platform::closeDescriptor(fd);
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
  // Late leaves the reader running and out untouched, so the task can be joined again.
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
      // Never wraps, since at most cap bytes are kept. With a cap of 10 and 8 bytes held, a chunk
      // of 5 adds 2 and sets truncated; a chunk of 2 fills it exactly and does not. Reading goes
      // on past the cap so the child does not block on a full pipe.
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
  // While the buffer is still filling, start_ stays 0; once full, start_ marks the oldest byte,
  // the next to be overwritten. With a limit of 8 and "abcdef" held, "ghij" first fills up to
  // "abcdefgh", then "ij" replaces "ab" and start_ becomes 2, so take() returns "cdefghij".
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
