// The agent phase of one candidate: the sidecar's desktop-benchmark-agent
// run in the candidate's clone under the time budget and the cancel signal,
// its transcript read live, and beside it the progress reporter that sends
// the candidate's activity and a diff snapshot of its clone every 2 seconds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/platform/process.h"
#include "desktop/src/benchmark/process.h"
#include "desktop/src/benchmark/records.h"
#include "desktop/src/benchmark/transcript.h"
#include "desktop/src/shell_core/app.h"

namespace tollvane::desktop::benchmark {

inline constexpr std::size_t kAgentOutputCap = 2097152;
inline constexpr std::size_t kTranscriptLineCap = 262144;

struct CandidateContext {
  AppHandle* app = nullptr;
  fs::path sidecar_path;
  std::string run_id;  // the request's, carried by every progress event
  std::string base_revision;
  std::optional<std::string> search_path;
  CancelReceiver cancel;
  std::uint64_t timeout_seconds = 0;
  // Told the id of each process group the candidate starts (agent and
  // grader), for the run's record.
  std::function<void(int id)> group_started;
  // What the candidate's children are started with.
  RunScope scope;
};

struct CandidateWorkspace {
  std::string harness, model;
  fs::path work_dir, task_file;
  std::uint64_t candidate_index = 0;
};

enum class AgentOutcome : std::uint8_t { Failed = 0, Succeeded = 1, TimedOut = 2, Cancelled = 3 };

struct AgentRunOutput {
  std::string output;  // the tail of standard output, then the head of standard error; at most 2 MiB
  AgentOutcome outcome = AgentOutcome::Failed;
  std::vector<std::string> last_lines;  // for a failed agent: what it wrote last (agent_failure_lines)
};

using ActivityChannel = std::shared_ptr<WatchSender<BenchmarkActivity>>;

// Makes every push from the child fail: push URLs of every remote form
// (https, http, ssh, git and their spellings, the scp-like form) are
// rewritten to a scheme git has no transport for, local paths and file://
// URLs are refused as a transport, and git's hooks are taken from `hooks`
// (when given), whose pre-push hook refuses every push that gets past the
// rewriting: to a remote's own push URL, or one that a rewrite rule of the
// user's turned into another URL first. It binds git as the child finds
// it: a child that clears its environment, overrides these settings on
// git's command line or skips the hooks (push --no-verify) can still push.
void block_git_push(platform::Env& env, const fs::path& hooks = {});

// The reader of the agent's standard output: keeps the last 2 MiB and hands
// every line of at most 256 KiB to the transcript reader as it arrives.
PipeTask::Body read_agent_stdout(std::string harness, fs::path workDir, Clock::time_point start,
                                 ActivityChannel activity);

// The agent run itself; never fails. Sets `stop` when it ends.
AgentRunOutput run_benchmark_agent(const CandidateContext& ctx, const CandidateWorkspace& ws, Clock::time_point start,
                                   ActivityChannel activity, WatchSender<bool>& stop);

// Sends the agent-phase events until `stop` is set.
void report_agent_progress(const CandidateContext& ctx, const CandidateWorkspace& ws, Clock::time_point start,
                           const WatchReceiver<BenchmarkActivity>& activity, const CancelReceiver& stop);

// Both side by side; returns when both have ended.
AgentRunOutput run_agent_phase(const CandidateContext& ctx, const CandidateWorkspace& ws, Clock::time_point start,
                               ActivityChannel activity, WatchSender<bool>& stop);

}  // namespace tollvane::desktop::benchmark
