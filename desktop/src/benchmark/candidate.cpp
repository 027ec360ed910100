/*
 * Takes one candidate from agent run to scored result. The agent works first, then its changes are
 * measured, then the project's own tests run if a grader was detected and the agent neither timed
 * out nor was cancelled. The verdict combines agent outcome, grading and change statistics into a
 * status and an optional score. A shared cancel signal is checked between the stages, and progress
 * events carry the same statistics and activity that the final result is built from.
 */
#include "desktop/src/benchmark/candidate.h"

namespace tollvane::desktop::benchmark {

namespace {

bool isFile(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) && !fs::is_directory(p, ec);
}

BenchmarkProgress progressOf(const CandidateContext& ctx, const CandidateWorkspace& ws, BenchmarkPhase phase) {
  BenchmarkProgress p;
  p.run_id = ctx.run_id;
  p.candidate_index = ws.candidate_index;
  p.harness = ws.harness;
  p.model = ws.model;
  p.phase = phase;
  return p;
}

}  // namespace

// The first match wins, so a folder with both go.mod and Cargo.toml is graded by Go alone. A
// package.json without a Bun lock file yields no grader, and only the Bun grader has a setup step.
std::optional<Grader> detect_grader(const fs::path& folder) {
  if (isFile(folder / "go.mod")) return Grader{"go test ./...", {"go", {"test", "./..."}}, std::nullopt};
  if (isFile(folder / "Cargo.toml"))
    return Grader{"cargo test --all-targets", {"cargo", {"test", "--all-targets"}}, std::nullopt};
  if (isFile(folder / "package.json")) {
    if (isFile(folder / "bun.lock") || isFile(folder / "bun.lockb"))
      return Grader{"bun install --frozen-lockfile && bun test",
                    {"bun", {"test"}},
                    GraderCommand{"bun", {"install", "--frozen-lockfile"}}};
  }
  return std::nullopt;
}

GraderCommandOutcome run_grader_command(Clock::time_point deadline, const CandidateContext& ctx,
                                        const fs::path& workTree, const GraderCommand& cmd) {
  // Setup may have used up the shared time, in which case nothing is started.
  if (Clock::now() >= deadline) return GraderCommandOutcome::Failed;
  platform::SpawnOptions opt;
  opt.argv = {cmd.program};
  opt.argv.insert(opt.argv.end(), cmd.args.begin(), cmd.args.end());
  opt.cwd = workTree;
  auto env = platform::currentEnv();
  if (ctx.search_path) platform::setEnv(env, "PATH", *ctx.search_path);
  opt.env = std::move(env);
  opt.processSet = ctx.scope.processes;
  opt.in = opt.out = opt.err = platform::Stdio::Null;
  auto child = TreeChild::spawn(std::move(opt));
  // A program that cannot be started is reported as Interrupted, not Failed, so that a missing
  // tool does not count as failing tests.
  if (!child) return GraderCommandOutcome::Interrupted;
  if (auto id = child->id(); id && ctx.group_started) ctx.group_started(*id);
  auto race = race_child_with_cancel(*child, deadline, ctx.cancel);
  switch (race.kind) {
    case RaceKind::Exited:
      child->killLeftovers();
      return race.code == 0 ? GraderCommandOutcome::Succeeded : GraderCommandOutcome::Failed;
    case RaceKind::WaitFailed: return GraderCommandOutcome::Failed;
    case RaceKind::Elapsed: kill_process_tree(*child); return GraderCommandOutcome::Failed;
    case RaceKind::Cancelled: kill_process_tree(*child); return GraderCommandOutcome::Interrupted;
  }
  return GraderCommandOutcome::Failed;
}

GradingResult grade_candidate(const CandidateContext& ctx, const CandidateWorkspace& ws, const Grader& grader,
                              const DiffStats& stats, const BenchmarkActivity& activity) {
  const auto begun = Clock::now();
  // One budget covers setup and tests together, and the agent's time is not part of it: with 600
  // seconds and a setup of 200, the tests have 400 left.
  const auto deadline = begun + std::chrono::seconds(ctx.timeout_seconds);
  if (is_cancelled(ctx.cancel)) return GradingResult::Cancelled;
  // Interrupted means either a cancel or a failed start; the cancel signal tells which.
  auto interrupted = [&] { return is_cancelled(ctx.cancel) ? GradingResult::Cancelled : GradingResult::NotGraded; };
  if (grader.setup) {
    auto p = progressOf(ctx, ws, BenchmarkPhase::GraderSetup);
    p.stats = stats;
    p.activity = activity;
    emit_benchmark_progress(*ctx.app, p);
    switch (run_grader_command(deadline, ctx, ws.work_dir, *grader.setup)) {
      // A failed or overlong setup says nothing about the candidate's work, so it leaves the
      // candidate ungraded. The test command is judged harder: a non-zero exit or running out of
      // time is TestsFailed.
      case GraderCommandOutcome::Failed: return GradingResult::NotGraded;
      case GraderCommandOutcome::Interrupted: return interrupted();
      case GraderCommandOutcome::Succeeded: break;
    }
  }
  auto p = progressOf(ctx, ws, BenchmarkPhase::GraderTest);
  p.budget_elapsed_ms = elapsed_ms(begun);
  p.stats = stats;
  p.activity = activity;
  emit_benchmark_progress(*ctx.app, p);
  switch (run_grader_command(deadline, ctx, ws.work_dir, grader.test)) {
    case GraderCommandOutcome::Succeeded: return GradingResult::TestsPassed;
    case GraderCommandOutcome::Failed: return GradingResult::TestsFailed;
    case GraderCommandOutcome::Interrupted: return interrupted();
  }
  return GradingResult::NotGraded;
}

// The agent's outcome takes precedence over grading. A missing score means that nothing could be
// judged, which differs from a score of 0.
Verdict verdict(AgentOutcome outcome, GradingResult grading, const DiffStats& stats) {
  using S = BenchmarkStatus;
  switch (outcome) {
    case AgentOutcome::Cancelled: return {S::Cancelled, std::nullopt};
    case AgentOutcome::TimedOut: return {S::TimedOut, std::nullopt};
    case AgentOutcome::Failed:
      // For a failed agent only a cancel during grading matters; passing tests do not lift its
      // score above 0.
      if (grading == GradingResult::Cancelled) return {S::Cancelled, std::nullopt};
      return {S::AgentFailed, 0};
    case AgentOutcome::Succeeded: break;
  }
  switch (grading) {
    case GradingResult::Cancelled: return {S::Cancelled, std::nullopt};
    case GradingResult::NotGraded: return {S::NoGrader, std::nullopt};
    case GradingResult::TestsFailed: return {S::TestsFailed, 0};
    case GradingResult::TestsPassed: break;
  }
  // Passing tests earn 100 only with at least one changed file, even if the listing was truncated.
  // With none, a complete listing proves NoChanges, while a truncated one proves nothing and gives
  // DiffUnavailable without a score.
  if (stats.changed_files > 0) return {S::Passed, 100};
  if (!stats.diff_truncated) return {S::NoChanges, 0};
  return {S::DiffUnavailable, std::nullopt};
}

BenchmarkCandidateResult run_candidate(const CandidateContext& ctx, const CandidateWorkspace& ws,
                                       const std::optional<Grader>& grader) {
  const auto start = Clock::now();
  auto activity = std::make_shared<WatchSender<BenchmarkActivity>>(initial_activity(ws.harness));
  WatchSender<bool> stop(false);
  auto agent = run_agent_phase(ctx, ws, start, activity, stop);
  const BenchmarkActivity finalActivity = activity->get();
  // Read before the snapshot and the grading, so the reported duration is the agent phase alone.
  const std::uint64_t duration = elapsed_ms(start);
  // Must come before grading, or files written by the setup and tests would count as the agent's
  // changes.
  const DiffStats stats = snapshot_work_tree(ws.work_dir, ctx.base_revision, ctx.cancel, nullptr, ctx.scope);
  GradingResult grading;
  // Catches a cancel that arrived after the agent ended. An agent that had already timed out still
  // gets TimedOut from the verdict.
  if (is_cancelled(ctx.cancel)) grading = GradingResult::Cancelled;
  else if (agent.outcome == AgentOutcome::TimedOut || agent.outcome == AgentOutcome::Cancelled || !grader)
    grading = GradingResult::NotGraded;
  else grading = grade_candidate(ctx, ws, *grader, stats, finalActivity);
  auto usage = usage_totals(agent.output);
  auto v = verdict(agent.outcome, grading, stats);

  BenchmarkCandidateResult r;
  r.harness = ws.harness;
  r.model = ws.model;
  r.status = v.status;
  r.score = v.score;
  r.duration_ms = duration;
  r.stats = stats;
  r.input_tokens = usage.input_tokens;
  r.output_tokens = usage.output_tokens;
  r.cost_usd = usage.cost_usd;
  if (grader) r.grader = grader->label;
  if (r.status == BenchmarkStatus::AgentFailed) r.failure_lines = std::move(agent.last_lines);

  auto p = progressOf(ctx, ws, BenchmarkPhase::Completed);
  p.budget_elapsed_ms = duration;
  p.stats = stats;
  p.activity = finalActivity;
  p.result = r;
  emit_benchmark_progress(*ctx.app, p);
  return r;
}

}  // namespace tollvane::desktop::benchmark
