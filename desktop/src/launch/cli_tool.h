// The command-line AI tools the app installs and opens in a terminal: the
// name the sidecar knows each by, the catalogue target that says whether it
// is installed, and the argument list and folder of an install run.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/launch/terminal_launch.h"
#include "desktop/src/targets/catalogue.h"

namespace tollvane::desktop::launch {

using targets::CliTool;

namespace cli_tool_names {

inline constexpr std::size_t kLongestToolName =
    std::max_element(targets::kCliToolNames.begin(), targets::kCliToolNames.end(),
                     [](std::string_view a, std::string_view b) { return a.size() < b.size(); })
        ->size();

// The characters of the sidecar's names: each wire name with "-" for "_".
inline constexpr auto kSidecarText = [] {
  std::array<std::array<char, kLongestToolName>, targets::kCliToolNames.size()> out{};
  for (std::size_t i = 0; i < out.size(); ++i)
    for (std::size_t c = 0; c < targets::kCliToolNames[i].size(); ++c)
      out[i][c] = targets::kCliToolNames[i][c] == '_' ? '-' : targets::kCliToolNames[i][c];
  return out;
}();

}  // namespace cli_tool_names

// The sidecar's names, indexed by CliTool.
inline constexpr auto kSidecarToolNames = [] {
  std::array<std::string_view, targets::kCliToolNames.size()> out{};
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = {cli_tool_names::kSidecarText[i].data(), targets::kCliToolNames[i].size()};
  return out;
}();

// The catalogue target whose installed state stands for the tool.
inline constexpr std::array<std::string_view, 24> kCliToolTargetIds = {
    "claude_code", "codex_cli",   "opencode",     "aider",         "goose_cli",  "crush_cli",
    "cline_cli",   "openclaw",    "continue_cli", "kilo_cli",      "pi_cli",     "pi_web",
    "vibe_cli",    "copilot_cli", "droid_cli",    "openhands_cli", "forge_cli",  "grok_cli",
    "qwen_code",   "kimi_code",   "hermes_agent", "librefang",     "open_webui", "deepseek_harness"};

constexpr std::string_view sidecar_tool_name(CliTool t) { return kSidecarToolNames[static_cast<std::size_t>(t)]; }
constexpr std::string_view cli_tool_target_id(CliTool t) { return kCliToolTargetIds[static_cast<std::size_t>(t)]; }

// The exact wire name ("qwen_code", never "qwen-code"), or nothing.
std::optional<CliTool> read_cli_tool(std::string_view text);

// "desktop-install-tool", the sidecar name.
std::vector<std::string> install_tool_args(CliTool t);

// The user's profile folder variable: USERPROFILE on Windows, HOME elsewhere.
std::optional<std::string> user_profile_value(const TargetHost& host);

// The profile folder when its variable is set, else the current folder;
// canonical and an existing folder, else "invalid_request".
base::Result<fs::path> install_working_directory(const LaunchHost& host);

}  // namespace tollvane::desktop::launch
