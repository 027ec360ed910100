// The benchmark's desktop commands: run, cancel, the harness catalogue and
// the upload of the last finished run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "desktop/src/auth/auth_state.h"
#include "desktop/src/benchmark/run_state.h"
#include "desktop/src/shell_core/app.h"

namespace tollvane::desktop::benchmark {

// The agents' search path: the folders joined with ":", a folder that holds
// ":" left out.
std::optional<std::string> join_search_path(const std::vector<std::filesystem::path>& dirs);

// Runs one benchmark to its end and answers with the run record.
base::Result<base::ojson> benchmark_run(AppHandle& app, BenchmarkRuns& runs, AuthState& auth,
                                        const base::ojson& request);
// Sets the running benchmark's cancel signal; never fails.
void benchmark_cancel(BenchmarkRuns& runs);
base::Result<base::ojson> benchmark_catalog(AppHandle& app);
base::Result<base::ojson> benchmark_upload(AppHandle& app, BenchmarkRuns& runs, AuthState& auth,
                                           const std::string& runId);

// The catalogue output checked whole; "invalid_protocol" otherwise.
base::Result<BenchmarkCatalog> check_benchmark_catalog(std::string_view out);
// The upload's answer judged against the run sent.
base::Result<base::ojson> check_upload_outcome(std::string_view out, const std::string& runId, std::uint64_t rows);

}  // namespace tollvane::desktop::benchmark
