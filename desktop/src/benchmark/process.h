// The benchmark's child processes: each starts in a process group of its own,
// is raced against the run's cancel signal (and a budget), and is stopped
// together with everything it started. A child handle dropped before its
// child was waited for stops the whole tree, so no abandoned step leaves a
// process behind. Its pipes are read by reader threads of their own that can
// be joined with a grace period.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/platform/process.h"
#include "desktop/src/benchmark/watch.h"

namespace tollvane::desktop::benchmark {

using Clock = std::chrono::steady_clock;

// What the children of one run share: the set each joins, so that the run's
// end (or the next start, after a kill of the app) finds what they left
// running; the git hooks folder whose pre-push refuses every push; and the
// folder their private scratch folders go in, which goes with the run.
struct RunScope {
  const platform::ProcessSet* processes = nullptr;
  std::filesystem::path git_hooks;  // empty: no hooks folder
  std::filesystem::path scratch;    // empty: the system's temporary folder
};

class TreeChild {
 public:
  TreeChild() = default;
  TreeChild(TreeChild&& o) noexcept : child_(std::move(o.child_)), started_(o.started_), reaped_(o.reaped_) {
    o.started_ = false;
  }
  TreeChild& operator=(TreeChild&& o) noexcept;
  TreeChild(const TreeChild&) = delete;
  TreeChild& operator=(const TreeChild&) = delete;
  // Kills the tree of a child that was not waited for.
  ~TreeChild();

  // Starts the child in its own process group; nothing when it cannot start.
  static std::optional<TreeChild> spawn(platform::SpawnOptions opt);

  // The process id, read right after the start; nothing once reaped.
  std::optional<int> id() const;
  bool reaped() const { return reaped_; }
  // A descriptor of the child's output pipe for a reader to own (-1 when the
  // stream is not piped).
  int takeStdout();
  int takeStderr();

  // Nothing while the child runs.
  base::Result<std::optional<platform::ExitStatus>> tryWait();
  // Waits for the end and drops the status.
  void reap();
  // After the child ended: kills what it left running in its process group.
  void killLeftovers();
  platform::Child& raw() { return child_; }

 private:
  platform::Child child_;
  bool started_ = false;
  bool reaped_ = false;
};

// The four arguments of the Windows tree kill, for one process id.
std::vector<std::string> taskkill_arguments(int pid);

// The processes below `pid` found through their parent links, nearest first.
std::vector<int> descendant_pids(int pid);

// Stops the child and all its descendants (its process group, and the
// descendants that left it for a session of their own), then waits for the
// child. Never fails; falls back to killing the child alone.
void kill_process_tree(TreeChild& child);

// Stops a process group that a run of an app that has gone started: its
// members and their descendants (those that left the group too), frozen
// first, then killed. Nothing when the group's id now names a process that
// started at another time than `leaderStart`: the group is gone then.
void stop_abandoned_group(int id, std::uint64_t leaderStart);

enum class RaceKind { Exited, WaitFailed, Elapsed, Cancelled };
struct RaceResult {
  RaceKind kind = RaceKind::WaitFailed;
  int code = 0;  // Exited: the exit status (128 + signal for a signalled end)
};

// The child's exit, bounded by `deadline` when given, raced against the
// cancel signal; when both are ready the branch checked first is picked at
// random. Elapsed is reported only after the child was found still running.
// `stop`, when given, is a second signal that counts as the cancel.
RaceResult race_child_with_cancel(TreeChild& child, std::optional<Clock::time_point> deadline,
                                  const CancelReceiver& cancel, const CancelReceiver* stop = nullptr);
inline RaceResult race_wait_with_cancel(TreeChild& child, const CancelReceiver& cancel) {
  return race_child_with_cancel(child, std::nullopt, cancel);
}

// What a pipe reader gathered.
struct PipeBytes {
  std::string bytes;
  bool truncated = false;
};

// Reads `fd` in 8,192-byte chunks until the end of the stream, a read error
// or `abort`, handing each chunk to `onChunk`.
void read_chunks(int fd, const std::atomic<bool>& abort, const std::function<void(std::string_view)>& onChunk);

struct PipeTaskState;

// A reader thread over one pipe. Dropping an unjoined task aborts it.
class PipeTask {
 public:
  using Body = std::function<PipeBytes(int fd, const std::atomic<bool>& abort)>;
  // Owns `fd` from here on and closes it when the body ends.
  static PipeTask start(int fd, Body body);
  PipeTask(PipeTask&&) noexcept = default;
  PipeTask& operator=(PipeTask&&) noexcept = default;
  ~PipeTask();

  enum class Join { Done, Failed, Late };
  // Waits for the reader for at most `grace`.
  Join join(std::chrono::milliseconds grace, PipeBytes& out);
  // Asks the reader to stop at its next read; it then ends on its own.
  void abort();
  // Lets the reader run on to the end of the stream; its result is dropped.
  void detach();

 private:
  explicit PipeTask(std::shared_ptr<PipeTaskState> s) : s_(std::move(s)) {}
  std::shared_ptr<PipeTaskState> s_;
};

// The first `cap` bytes of the stream; the rest is read and dropped, with
// `truncated` set when anything was dropped.
PipeTask::Body capture_pipe(std::size_t cap);

// The reader's bytes, or empty bytes when there is no reader, it failed, or
// it did not finish within the grace (it is then aborted).
std::string join_pipe_reader(std::chrono::milliseconds grace, std::optional<PipeTask> task);

// The last `limit` bytes of a stream, kept in a ring that grows from 64 KiB.
class TailRing {
 public:
  explicit TailRing(std::size_t limit) : limit_(limit) { buf_.reserve(std::min<std::size_t>(limit, 65536)); }
  void append(std::string_view chunk);
  std::string take() const;

 private:
  std::size_t limit_;
  std::string buf_;
  std::size_t start_ = 0;
};

// Whole milliseconds since `start` (0 for an earlier instant), saturating.
std::uint64_t elapsed_ms(Clock::time_point start, Clock::time_point now = Clock::now());

}  // namespace tollvane::desktop::benchmark
