// The benchmark's managed state: the one-run claim that carries the running
// benchmark's cancel signal, and the last finished run kept for upload.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/src/benchmark/records.h"
#include "desktop/src/benchmark/watch.h"
#include "desktop/src/shell_core/guarded.h"
#include "desktop/src/sidecar/command_error.h"

namespace tollvane::desktop {

struct BenchmarkRuns {
  using ActiveCell = Guarded<std::optional<benchmark::CancelSender>>;
  using LastRunCell = Guarded<std::optional<benchmark::UploadableRun>>;
  std::shared_ptr<ActiveCell> active = std::make_shared<ActiveCell>();
  std::shared_ptr<LastRunCell> lastRun = std::make_shared<LastRunCell>();
};

namespace benchmark {

// The claim of the active-run cell; releasing it empties the cell, which
// closes the run's cancel signal.
class ActiveRunGuard {
 public:
  explicit ActiveRunGuard(std::shared_ptr<BenchmarkRuns::ActiveCell> cell) : cell_(std::move(cell)) {}
  ActiveRunGuard(ActiveRunGuard&&) noexcept = default;
  ActiveRunGuard& operator=(ActiveRunGuard&&) = delete;
  ActiveRunGuard(const ActiveRunGuard&) = delete;
  ~ActiveRunGuard() { release(); }
  void release();

 private:
  std::shared_ptr<BenchmarkRuns::ActiveCell> cell_;
};

struct RunClaim {
  ActiveRunGuard guard;
  CancelReceiver cancel;
};

// "benchmark_unavailable" on an unusable cell, "benchmark_busy" while
// another run holds it.
base::Result<std::shared_ptr<RunClaim>> begin_run(BenchmarkRuns& runs);
// Sets the running benchmark's cancel signal; nothing when none runs.
void cancel_run(BenchmarkRuns& runs);
void set_last_run(BenchmarkRuns& runs, std::optional<UploadableRun> run);

struct RunOwner {
  std::int64_t user_id = 0;
  std::string api_base;
};
// The run kept for upload, or nothing when it does not qualify.
std::optional<UploadableRun> build_uploadable_run(const std::string& runId, std::uint64_t signOutCount,
                                                  const std::optional<RunOwner>& owner,
                                                  const std::string& repositoryDigest, const std::string& taskDigest,
                                                  const std::optional<std::string>& grader,
                                                  const std::vector<BenchmarkCandidateResult>& results);

// A copy of the stored run when it is the asked one and no sign-out happened
// since it started; else "benchmark_upload_unavailable".
base::Result<UploadableRun> upload_frame_for_run(BenchmarkRuns& runs, const std::string& runId,
                                                 std::uint64_t signOutCount);

}  // namespace benchmark
}  // namespace tollvane::desktop
