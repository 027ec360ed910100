// The benchmark's records as they cross to the page and the sidecar: the
// request and its validation, the progress event, the candidate result, the
// run record, the upload frame, the harness catalogue and the upload
// outcome. Written compactly with keys in a fixed order and absent values as
// null; read strictly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "desktop/src/benchmark/git.h"
#include "desktop/src/shell_core/app.h"
#include "desktop/src/sidecar/command_error.h"
#include "desktop/src/targets/catalogue.h"

namespace tollvane::desktop::benchmark {

using base::ojson;

// The command-line tools the benchmark has no harness for.
inline constexpr std::array<targets::CliTool, 4> kToolsThatAreNotHarnesses = {
    targets::CliTool::PiWeb, targets::CliTool::Librefang, targets::CliTool::OpenWebui,
    targets::CliTool::DeepseekHarness};

// The harness ids a benchmark may run, in the client's catalogue order: every
// other command-line tool, under its tool name.
inline constexpr auto kBenchmarkHarnesses = [] {
  constexpr auto tools = targets::cli_tools_except(kToolsThatAreNotHarnesses);
  std::array<std::string_view, tools.size()> out{};
  for (std::size_t i = 0; i < tools.size(); ++i) out[i] = targets::wire_name(targets::kCliToolNames, tools[i]);
  return out;
}();
bool is_benchmark_harness(std::string_view id);
// Whether the harness's transcript is read for live activity.
bool activity_supported(std::string_view harness);

enum class BenchmarkStatus {
  Passed,
  TestsFailed,
  AgentFailed,
  TimedOut,
  Cancelled,
  NoGrader,
  NoChanges,
  DiffUnavailable
};
enum class BenchmarkPhase { Preparing, Agent, GraderSetup, GraderTest, Completed };
enum class ActivityKind : std::uint8_t { Analysis, Read, Search, Edit, Command, Tool };
enum class EntryStatus : std::uint8_t { Running, Completed, Failed };

std::string_view status_text(BenchmarkStatus s);
std::string_view phase_text(BenchmarkPhase p);
std::string_view kind_text(ActivityKind k);
std::string_view entry_status_text(EntryStatus s);

struct ActivityEntry {
  std::optional<std::string> id;  // the transcript's id; not written
  std::optional<std::string> detail;
  std::uint64_t started_ms = 0, updated_ms = 0;
  EntryStatus status = EntryStatus::Running;
  ActivityKind kind = ActivityKind::Analysis;
  bool operator==(const ActivityEntry&) const = default;
};

struct ActivityCounts {
  std::uint32_t analysis = 0, reads = 0, searches = 0, edits = 0, commands = 0, tools = 0;
  bool operator==(const ActivityCounts&) const = default;
};

struct BenchmarkActivity {
  bool supported = false;
  std::optional<ActivityKind> last_kind;
  std::optional<std::uint64_t> last_activity_ms;
  std::vector<ActivityEntry> entries;  // the visible list, at most 5
  std::vector<ActivityEntry> open;     // running entries with an id, at most 32; not written
  ActivityCounts counts;
  bool operator==(const BenchmarkActivity&) const = default;
};

BenchmarkActivity initial_activity(std::string_view harness);

struct BenchmarkCandidateResult {
  std::string harness, model;
  BenchmarkStatus status = BenchmarkStatus::Cancelled;
  std::optional<std::uint8_t> score;
  std::uint64_t duration_ms = 0;
  DiffStats stats;
  std::optional<std::uint64_t> input_tokens, output_tokens;
  std::optional<double> cost_usd;
  std::optional<std::string> grader;
  // Why the agent failed: its last output lines; empty (written as null) otherwise.
  std::vector<std::string> failure_lines;
};

struct BenchmarkCandidate {
  std::string harness, model;
};

struct BenchmarkRequest {
  std::string run_id, repository, task;
  std::vector<BenchmarkCandidate> candidates;
  std::uint64_t timeout_seconds = 0;
};

struct BenchmarkProgress {
  std::string run_id;
  std::uint64_t candidate_index = 0;
  std::string harness, model;
  BenchmarkPhase phase = BenchmarkPhase::Preparing;
  std::uint64_t budget_elapsed_ms = 0;
  DiffStats stats;
  BenchmarkActivity activity;
  std::optional<BenchmarkCandidateResult> result;
};

struct BenchmarkRunRecord {
  std::string run_id, revision;
  std::optional<std::string> grader;
  bool uploadable = false;
  std::vector<BenchmarkCandidateResult> results;
};

struct UploadableResult {
  std::optional<double> cost_usd;
  std::string harness, model;
  std::uint64_t duration_ms = 0;
  std::uint8_t score = 0;
};

struct UploadableRun {
  std::string run_id, owner_api_base, repository_digest, task_digest, grader;
  std::vector<UploadableResult> results;
  std::uint64_t sign_out_count = 0;
  std::int64_t owner_user_id = 0;
};

// The writers: keys in declared order, absent values as null.
ojson activity_json(const BenchmarkActivity& a);
ojson result_json(const BenchmarkCandidateResult& r);
ojson progress_json(const BenchmarkProgress& p);
ojson run_record_json(const BenchmarkRunRecord& r);
// The upload frame of a stored run; a row without cost has no cost key.
ojson upload_frame_json(const UploadableRun& run);
// The compact text of a record: standard escapes only, UTF-8 as it is.
std::string record_text(const ojson& v);

// The request as the argument reader passed it (keys and types checked).
BenchmarkRequest read_benchmark_request(const ojson& v);
// Trims the texts in place and checks every limit: "benchmark_invalid".
base::Error validate_benchmark_request(BenchmarkRequest& req);

// The sidecar's harness catalogue, read strictly (unknown and missing keys
// refused at both levels), and its check.
struct CatalogHarness {
  std::string harness;
  std::vector<std::string> models;
  bool truncated = false;
};
struct BenchmarkCatalog {
  std::uint8_t version = 0;
  std::vector<CatalogHarness> harnesses;
};
base::Result<BenchmarkCatalog> parse_benchmark_catalog(std::string_view bytes);
base::Error validate_benchmark_catalog(const BenchmarkCatalog& c);
ojson catalog_json(const BenchmarkCatalog& c);

// The answer line of the upload: only `ok` required, unknown keys skipped.
struct BenchmarkUploadOutcome {
  bool ok = false;
  std::string code, run_id;
  std::uint64_t imported_results = 0;
};
base::Result<BenchmarkUploadOutcome> parse_upload_outcome(std::string_view line);

// Appends each byte as two lower-case hex digits.
void append_hex(std::string_view bytes, std::string& out);
// SHA-256 of "tollvane:benchmark:" label ":v1" NUL data, in hex.
std::string benchmark_digest(std::string_view label, std::string_view data);

// The result of a candidate that never ran.
BenchmarkCandidateResult cancelled_result(const BenchmarkCandidate& c, const std::optional<std::string>& grader);

// Sends one "benchmark://progress" event; a failure to send is dropped.
void emit_benchmark_progress(AppHandle& app, const BenchmarkProgress& p);

// One cancelled result and one "completed" event per candidate, indexes
// counting from `firstIndex`.
std::vector<BenchmarkCandidateResult> emit_cancelled_candidates(AppHandle& app, const std::string& runId,
                                                                const std::vector<BenchmarkCandidate>& candidates,
                                                                std::uint64_t firstIndex,
                                                                const std::optional<std::string>& grader);

}  // namespace tollvane::desktop::benchmark
