// The AI coding agent that examines a target's set-up in a terminal: the
// search for the first installed one of eight known agents, the fixed
// diagnosis prompt, and the command line that starts it (through the
// sidecar's `use` for six of them, directly for the other two).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/launch/terminal_launch.h"

#ifndef TOLLVANE_WEBSITE
#define TOLLVANE_WEBSITE "https://tollvane.com"
#endif

namespace tollvane::desktop::launch {

// The product's public web site; guide pages live under "/integrations/".
inline constexpr std::string_view kProductWebsite = TOLLVANE_WEBSITE;

struct LaunchEnvironment {
  std::vector<fs::path> search_dirs;       // PATH, split, in order
  std::optional<fs::path> user_profile;    // USERPROFILE (HOME off Windows), when set and not empty
  std::optional<fs::path> local_app_data;  // LOCALAPPDATA, when set and not empty
  std::optional<fs::path> app_data;        // APPDATA, when set and not empty: npm's global shims
};

enum class DiagnosticAgentKind : std::uint8_t { Agent, Codex, Claude, Qwen, Grok, Kimi, Opencode, Roo };

template <std::size_t N>
struct PathList {
  std::array<std::string_view, N> items{};
  std::size_t count = 0;
  constexpr const std::string_view* begin() const { return items.data(); }
  constexpr const std::string_view* end() const { return items.data() + count; }
};

struct DiagnosticAgentSpec {
  DiagnosticAgentKind kind;
  std::array<std::string_view, 3> path_names;
  PathList<2> home_paths;
  PathList<1> npm_paths;  // under LOCALAPPDATA, then under APPDATA
};

inline constexpr std::array<DiagnosticAgentSpec, 8> kDiagnosticAgents = {{
    {DiagnosticAgentKind::Agent, {"agent", "agent.exe", "agent.cmd"}, {{".local/bin/agent"}, 1}, {}},
    {DiagnosticAgentKind::Codex,
     {"codex", "codex.exe", "codex.cmd"},
     {{".npm-global/bin/codex", ".volta/bin/codex"}, 2},
     {{"npm/codex.cmd"}, 1}},
    {DiagnosticAgentKind::Claude,
     {"claude", "claude.exe", "claude.cmd"},
     {{".local/bin/claude"}, 1},
     {{"npm/claude.cmd"}, 1}},
    {DiagnosticAgentKind::Qwen,
     {"qwen", "qwen.exe", "qwen.cmd"},
     {{".npm-global/bin/qwen", ".volta/bin/qwen"}, 2},
     {{"npm/qwen.cmd"}, 1}},
    {DiagnosticAgentKind::Grok,
     {"grok", "grok.exe", "grok.cmd"},
     {{".npm-global/bin/grok", ".volta/bin/grok"}, 2},
     {{"npm/grok.cmd"}, 1}},
    {DiagnosticAgentKind::Kimi,
     {"kimi", "kimi.exe", "kimi.cmd"},
     {{".npm-global/bin/kimi", ".volta/bin/kimi"}, 2},
     {{"npm/kimi.cmd"}, 1}},
    {DiagnosticAgentKind::Opencode,
     {"opencode", "opencode.exe", "opencode.cmd"},
     {{".opencode/bin/opencode", ".local/bin/opencode"}, 2},
     {{"npm/opencode.cmd"}, 1}},
    {DiagnosticAgentKind::Roo, {"roo", "roo.exe", "roo.cmd"}, {{".local/bin/roo"}, 1}, {}},
}};

struct DiagnosticAgent {
  fs::path path;
  DiagnosticAgentKind kind;
};

struct AgentCommand {
  fs::path program;
  std::vector<std::string> args;
};

LaunchEnvironment collect_launch_environment(const TargetHost& host);
std::optional<DiagnosticAgent> find_diagnostic_agent(const LaunchEnvironment& env);
std::string build_diagnose_prompt(std::string_view target_id, const std::optional<std::string_view>& guide_slug);
AgentCommand sidecar_use_command(const fs::path& sidecar, std::string_view tool, std::vector<std::string> extra);
AgentCommand diagnose_agent_command(const DiagnosticAgent& agent, const fs::path& sidecar, const std::string& prompt);

// A batch file (.cmd, .bat) is run through cmd.exe, which reads % & | ^ " < >
// in its words; such a program gets only words free of them, else
// "invalid_request".
base::Result<std::nullptr_t> check_batch_words(const AgentCommand& command);

}  // namespace tollvane::desktop::launch
