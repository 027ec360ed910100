// The agent's transcript read into live activity (codex events and claude
// stream messages) and into token and cost figures (any harness).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "desktop/src/benchmark/process.h"
#include "desktop/src/benchmark/records.h"

namespace tollvane::desktop::benchmark {

namespace fs = std::filesystem;

using ActivitySender = std::shared_ptr<WatchSender<BenchmarkActivity>>;

void record_activity(BenchmarkActivity& a, std::optional<std::string> id, ActivityKind kind,
                     std::optional<std::string> detail, EntryStatus status, std::uint64_t now);
bool complete_activity(BenchmarkActivity& a, const std::string& id, bool failed, std::uint64_t now);
// Closes the record after the agent ended: running entries become completed,
// or failed when the agent failed. True when anything changed.
bool finish_activity(BenchmarkActivity& a, bool failed, std::uint64_t now);

std::optional<std::string> activity_detail(std::string_view text);
std::optional<std::string> command_detail(std::string_view command, const fs::path& workTree);
std::optional<std::string> relative_activity_path(std::string_view path, const fs::path& workTree);
ActivityKind tool_use_kind(std::string_view name);

// Applies one transcript line to the activity record (the record is
// replaced only when the line changed it).
void read_transcript_line(std::string_view harness, std::string_view line, const fs::path& workTree,
                          Clock::time_point start, WatchSender<BenchmarkActivity>& activity);

struct AgentUsage {
  std::optional<std::uint64_t> input_tokens, output_tokens;
  std::optional<double> cost_usd;
};
void collect_usage(const base::ojson& value, AgentUsage& usage);
// The figures of every line that is JSON, and of the whole output when it is
// one JSON document.
AgentUsage usage_totals(std::string_view output);

}  // namespace tollvane::desktop::benchmark
