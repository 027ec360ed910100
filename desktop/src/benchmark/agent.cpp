#include "desktop/src/benchmark/agent.h"

#include <thread>

#include "desktop/src/benchmark/agent_failure.h"

namespace tollvane::desktop::benchmark {

namespace {

constexpr std::chrono::seconds kReaderGrace{10};
constexpr std::chrono::seconds kSnapshotPeriod{2};
constexpr std::chrono::milliseconds kActivityPeriod{500};

// The next tick of a fixed schedule after `now`; ticks missed meanwhile are
// skipped.
Clock::time_point nextTick(Clock::time_point origin, Clock::duration period, Clock::time_point now) {
  if (now < origin) return origin;
  auto n = (now - origin) / period + 1;
  return origin + n * period;
}

}  // namespace

void block_git_push(platform::Env& env, const fs::path& hooks) {
  int count = 0;
  auto add = [&](const std::string& key, const std::string& value) {
    platform::setEnv(env, "GIT_CONFIG_KEY_" + std::to_string(count), key);
    platform::setEnv(env, "GIT_CONFIG_VALUE_" + std::to_string(count), value);
    ++count;
  };
  // git takes the longest prefix that matches a push URL: a rule of the
  // user's own wins only where it names a longer prefix than the scheme.
  // The empty prefix matches every other URL: the scp-like form
  // ("user@host:repo", "host:repo"), which has no fixed prefix, and local
  // paths.
  for (const char* prefix : {"https://", "http://", "git@", "ssh://", "git://", "git+ssh://", "ssh+git://", ""})
    add("url.tollvane-benchmark-no-push://.pushInsteadOf", prefix);
  // Local paths and file:// URLs: the clone has no remote by now, so the
  // file transport is refused outright as well.
  add("protocol.file.allow", "never");
  // git ignores the rewriting for a remote that has a push URL of its own,
  // and a longer rule of the user's rewrites first; the pre-push hook runs
  // for every push.
  if (!hooks.empty()) add("core.hooksPath", hooks.string());
  platform::setEnv(env, "GIT_CONFIG_COUNT", std::to_string(count));
}

PipeTask::Body read_agent_stdout(std::string harness, fs::path workDir, Clock::time_point start,
                                 ActivityChannel activity) {
  return [harness = std::move(harness), workDir = std::move(workDir), start, activity = std::move(activity)](
             int fd, const std::atomic<bool>& abort) {
    TailRing ring(kAgentOutputCap);
    std::string line;
    line.reserve(8192);
    bool overlong = false;
    auto handLine = [&] {
      if (!overlong && !line.empty() && activity) read_transcript_line(harness, line, workDir, start, *activity);
      line.clear();
      overlong = false;
    };
    read_chunks(fd, abort, [&](std::string_view chunk) {
      ring.append(chunk);
      for (char c : chunk) {
        if (c == '\n') {
          handLine();
          continue;
        }
        if (overlong) continue;
        if (line.size() >= kTranscriptLineCap) {
          line.clear();
          overlong = true;
          continue;
        }
        line.push_back(c);
      }
    });
    handLine();
    return PipeBytes{ring.take(), false};
  };
}

AgentRunOutput run_benchmark_agent(const CandidateContext& ctx, const CandidateWorkspace& ws, Clock::time_point start,
                                   ActivityChannel activity, WatchSender<bool>& stop) {
  AgentRunOutput result;
  auto finish = [&] {
    activity.reset();
    stop.send(true);
    return std::move(result);
  };
  if (is_cancelled(ctx.cancel)) {
    result.outcome = AgentOutcome::Cancelled;
    return finish();
  }
  platform::SpawnOptions opt;
  opt.argv = {
      ctx.sidecar_path.string(), "desktop-benchmark-agent", "--tool", ws.harness, "--model", ws.model, "--task-file",
      ws.task_file.string()};
  opt.cwd = ws.work_dir;
  opt.in = platform::Stdio::Null;
  opt.out = platform::Stdio::Pipe;
  opt.err = platform::Stdio::Pipe;
  auto env = platform::currentEnv();
  if (ctx.search_path) platform::setEnv(env, "PATH", *ctx.search_path);
  block_git_push(env, ctx.scope.git_hooks);
  opt.env = std::move(env);
  opt.processSet = ctx.scope.processes;
  auto child = TreeChild::spawn(std::move(opt));
  if (!child) {
    result.outcome = AgentOutcome::Failed;
    return finish();
  }
  if (auto id = child->id(); id && ctx.group_started) ctx.group_started(*id);
  std::optional<PipeTask> out, err;
  if (int fd = child->takeStdout(); fd >= 0)
    out.emplace(PipeTask::start(fd, read_agent_stdout(ws.harness, ws.work_dir, start, activity)));
  if (int fd = child->takeStderr(); fd >= 0) err.emplace(PipeTask::start(fd, capture_pipe(kAgentOutputCap)));

  // The budget covers the agent process only.
  auto spawned = Clock::now();
  std::optional<Clock::time_point> deadline;
  if (ctx.timeout_seconds <=
      static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - spawned).count()))
    deadline = spawned + std::chrono::seconds(ctx.timeout_seconds);
  auto race = race_child_with_cancel(*child, deadline, ctx.cancel);
  switch (race.kind) {
    case RaceKind::Exited:
      result.outcome = race.code == 0 ? AgentOutcome::Succeeded : AgentOutcome::Failed;
      child->killLeftovers();
      break;
    case RaceKind::WaitFailed: result.outcome = AgentOutcome::Failed; break;
    case RaceKind::Elapsed:
      kill_process_tree(*child);
      result.outcome = AgentOutcome::TimedOut;
      break;
    case RaceKind::Cancelled:
      kill_process_tree(*child);
      result.outcome = AgentOutcome::Cancelled;
      break;
  }
  std::string tail = join_pipe_reader(kReaderGrace, std::move(out));
  std::string head = join_pipe_reader(kReaderGrace, std::move(err));
  if (result.outcome == AgentOutcome::Failed) result.last_lines = agent_failure_lines(head, tail);
  result.output = std::move(tail);
  if (result.output.size() < kAgentOutputCap)
    result.output.append(head, 0, std::min(head.size(), kAgentOutputCap - result.output.size()));

  if (activity) {
    auto copy = activity->get();
    if (finish_activity(copy, result.outcome != AgentOutcome::Succeeded, elapsed_ms(start)))
      activity->send(std::move(copy));
  }
  child.reset();
  return finish();
}

void report_agent_progress(const CandidateContext& ctx, const CandidateWorkspace& ws, Clock::time_point start,
                           const WatchReceiver<BenchmarkActivity>& activity, const CancelReceiver& stop) {
  BenchmarkProgress p;
  p.run_id = ctx.run_id;
  p.candidate_index = ws.candidate_index;
  p.harness = ws.harness;
  p.model = ws.model;
  p.phase = BenchmarkPhase::Agent;
  p.activity = activity.get();
  emit_benchmark_progress(*ctx.app, p);

  const auto origin = Clock::now();
  auto nextSnapshot = origin + kSnapshotPeriod;
  auto nextActivity = origin + kActivityPeriod;
  BenchmarkActivity lastSent = activity.get();
  DiffStats latest;
  // One private folder for the whole phase: each snapshot starts from the
  // base tree's index and the objects the earlier ones wrote, rehashing only
  // what differs from the base, and one of a clone that has not changed
  // since runs no git at all.
  WorkTreeSnapshots snapshots(ws.work_dir, ctx.base_revision, WorkTreeSnapshots::kSettle, ctx.scope);
  auto send = [&](BenchmarkActivity a) {
    p.budget_elapsed_ms = elapsed_ms(start);
    p.stats = latest;
    p.activity = a;
    emit_benchmark_progress(*ctx.app, p);
    lastSent = std::move(a);
  };
  for (;;) {
    auto until = std::min(nextSnapshot, nextActivity);
    if (stop.waitUntil([](bool v) { return v; }, until) != CancelReceiver::Wait::Timeout) return;
    auto now = Clock::now();
    if (now >= nextSnapshot) {
      auto stats = snapshots.take(ctx.cancel, &stop);
      if (is_cancelled(stop) || stop.senderGone()) return;
      latest = stats;
      send(activity.get());
      now = Clock::now();
      nextSnapshot = nextTick(origin, kSnapshotPeriod, now);
      nextActivity = nextTick(origin, kActivityPeriod, now);
      continue;
    }
    nextActivity = nextTick(origin, kActivityPeriod, now);
    auto a = activity.get();
    if (!(a == lastSent)) send(std::move(a));
  }
}

AgentRunOutput run_agent_phase(const CandidateContext& ctx, const CandidateWorkspace& ws, Clock::time_point start,
                               ActivityChannel activity, WatchSender<bool>& stop) {
  auto activityRx = activity->subscribe();
  auto stopRx = stop.subscribe();
  std::thread reporter(
      [&ctx, &ws, start, activityRx, stopRx] { report_agent_progress(ctx, ws, start, activityRx, stopRx); });
  auto out = run_benchmark_agent(ctx, ws, start, std::move(activity), stop);
  reporter.join();
  return out;
}

}  // namespace tollvane::desktop::benchmark
