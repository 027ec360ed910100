/*
 * Keeps benchmark runs to one at a time and holds one finished run for upload. begin_run puts a
 * cancel sender in the shared active cell and returns a claim with a guard and a receiver;
 * cancel_run signals through the same cell, and releasing the guard empties it so that another run
 * can begin. set_last_run fills a second cell, from which upload_frame_for_run copies.
 */
#include "desktop/src/benchmark/run_state.h"

namespace tollvane::desktop::benchmark {

void ActiveRunGuard::release() {
  // A moved-from guard holds no cell and stops here. begin_run depends on this: its temporary
  // claim is destroyed while the cell is still locked.
  if (!cell_) return;
  if (auto l = cell_->lock()) (**l).reset();
  cell_.reset();
}

base::Result<std::shared_ptr<RunClaim>> begin_run(BenchmarkRuns& runs) {
  auto l = runs.active->lock();
  if (!l) return commandError("benchmark_unavailable");
  auto& slot = **l;
  if (slot.has_value()) return commandError("benchmark_busy");
  CancelSender sender = new_cancel_signal();
  // Subscribe before the move below, which leaves `sender` without a cell to share.
  auto rx = sender.subscribe();
  slot = std::move(sender);
  return std::make_shared<RunClaim>(RunClaim{ActiveRunGuard(runs.active), rx});
}

void cancel_run(BenchmarkRuns& runs) {
  auto l = runs.active->lock();
  if (!l) return;
  auto& slot = **l;
  if (slot.has_value()) slot->send(true);
}

void set_last_run(BenchmarkRuns& runs, std::optional<UploadableRun> run) {
  if (auto l = runs.lastRun->lock()) **l = std::move(run);
}

std::optional<UploadableRun> build_uploadable_run(const std::string& runId, std::uint64_t signOutCount,
                                                  const std::optional<RunOwner>& owner,
                                                  const std::string& repositoryDigest, const std::string& taskDigest,
                                                  const std::optional<std::string>& grader,
                                                  const std::vector<BenchmarkCandidateResult>& results) {
  if (!owner || owner->user_id <= 0 || !grader) return std::nullopt;
  // Two to six results qualify, and one result without a score rejects the whole run.
  if (results.size() < 2 || results.size() > 6) return std::nullopt;
  UploadableRun run{runId, owner->api_base, repositoryDigest, taskDigest, *grader, {}, signOutCount, owner->user_id};
  for (const auto& r : results) {
    if (!r.score) return std::nullopt;
    run.results.push_back({r.cost_usd, r.harness, r.model, r.duration_ms, *r.score});
  }
  return run;
}

base::Result<UploadableRun> upload_frame_for_run(BenchmarkRuns& runs, const std::string& runId,
                                                 std::uint64_t signOutCount) {
  auto unavailable = commandError("benchmark_upload_unavailable");
  auto l = runs.lastRun->lock();
  if (!l) return unavailable;
  const auto& stored = **l;
  if (!stored || stored->run_id != runId || stored->sign_out_count != signOutCount) return unavailable;
  return *stored;
}

}  // namespace tollvane::desktop::benchmark
