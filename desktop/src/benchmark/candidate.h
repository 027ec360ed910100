// One candidate of a run: its agent phase, the final change statistics, the
// project's own tests as grader, the token and cost figures of its
// transcript, and the verdict that gives its status and score.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "desktop/src/benchmark/agent.h"

namespace tollvane::desktop::benchmark {

struct GraderCommand {
  std::string program;
  std::vector<std::string> args;
};

struct Grader {
  std::string label;
  GraderCommand test;
  std::optional<GraderCommand> setup;
};

// The grader named by the files at the top of `folder`: go.mod, Cargo.toml,
// or package.json beside a Bun lock file; nothing otherwise.
std::optional<Grader> detect_grader(const fs::path& folder);

enum class GraderCommandOutcome { Succeeded, Failed, Interrupted };
// The program run in the work tree with the agent search path, its streams
// connected to nothing, within what is left until `deadline`.
GraderCommandOutcome run_grader_command(Clock::time_point deadline, const CandidateContext& ctx,
                                        const fs::path& workTree, const GraderCommand& cmd);

enum class GradingResult { TestsPassed, TestsFailed, NotGraded, Cancelled };
GradingResult grade_candidate(const CandidateContext& ctx, const CandidateWorkspace& ws, const Grader& grader,
                              const DiffStats& stats, const BenchmarkActivity& activity);

struct Verdict {
  BenchmarkStatus status;
  std::optional<std::uint8_t> score;
};
Verdict verdict(AgentOutcome outcome, GradingResult grading, const DiffStats& stats);

// The whole candidate task; never fails. Emits the "completed" event.
BenchmarkCandidateResult run_candidate(const CandidateContext& ctx, const CandidateWorkspace& ws,
                                       const std::optional<Grader>& grader);

}  // namespace tollvane::desktop::benchmark
