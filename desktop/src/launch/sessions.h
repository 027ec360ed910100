// The AI tools running in terminals the app opened, found again by scanning
// the process table: every sidecar process whose command line is exactly
// "use <tool> --group auto" counts once for its tool's target, and a running
// librefang daemon marks librefang.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "desktop/src/launch/cli_tool.h"
#include "desktop/src/launch/terminal_launch.h"

namespace tollvane::desktop::launch {

// The tools whose runs are counted: every command-line tool but the web
// agents.
inline constexpr auto kSessionTools =
    targets::cli_tools_except(std::array{targets::CliTool::PiWeb, targets::CliTool::DeepseekHarness});

// The target ids a count may name, one for each counted tool.
inline constexpr auto kSessionTargetIds = [] {
  std::array<std::string_view, kSessionTools.size()> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = cli_tool_target_id(kSessionTools[i]);
  return out;
}();

// The sidecar tool name's target id, for the tools that are counted.
std::optional<std::string_view> session_target_id(std::string_view tool_name);

// Whether a process is the librefang daemon: its executable is named
// librefang (any case, any extension) and its first word that is not an
// option (after skipping "--config" and its value) is "start".
bool is_librefang_daemon(const fs::path& exe, const std::vector<std::string>& argv);

// [{"target_id", "count"}] in byte order of target_id, from the processes
// of the table, for the sidecar at `sidecar` (canonical).
base::ojson count_cli_sessions(const ProcessTable& processes, const fs::path& sidecar);

// The command: "sidecar_missing" without a sidecar, else a fresh snapshot.
base::Result<base::ojson> active_cli_sessions(const LaunchHost& host, const std::optional<fs::path>& sidecar);

}  // namespace tollvane::desktop::launch
