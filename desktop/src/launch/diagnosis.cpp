#include "desktop/src/launch/diagnosis.h"

#include "base/strings.h"
#include "desktop/src/launch/cli_tool.h"
#include "desktop/src/targets/detection_context.h"

namespace tollvane::desktop::launch {

LaunchEnvironment collect_launch_environment(const TargetHost& host) {
  LaunchEnvironment env;
  if (auto path = host.getenv ? host.getenv("PATH") : std::nullopt)
    env.search_dirs = targets::split_path_list(*path, host.platform);
  auto nonEmpty = [](std::optional<std::string> v) -> std::optional<fs::path> {
    if (!v || v->empty()) return std::nullopt;
    return fs::path(*v);
  };
  env.user_profile = nonEmpty(user_profile_value(host));
  env.local_app_data = nonEmpty(host.getenv ? host.getenv("LOCALAPPDATA") : std::nullopt);
  env.app_data = nonEmpty(host.getenv ? host.getenv("APPDATA") : std::nullopt);
  return env;
}

std::optional<DiagnosticAgent> find_diagnostic_agent(const LaunchEnvironment& env) {
  for (const auto& row : kDiagnosticAgents) {
    std::vector<fs::path> candidates;
    for (auto name : row.path_names)
      for (const auto& dir : env.search_dirs) candidates.push_back(dir / std::string(name));
    if (env.user_profile)
      for (auto rel : row.home_paths) candidates.push_back(targets::join_relative_path(*env.user_profile, rel));
    for (const auto& base : {env.local_app_data, env.app_data})
      if (base)
        for (auto rel : row.npm_paths) candidates.push_back(targets::join_relative_path(*base, rel));
    for (const auto& c : candidates)
      if (auto hit = usable_executable_path(c, true)) return DiagnosticAgent{*hit, row.kind};
  }
  return std::nullopt;
}

std::string build_diagnose_prompt(std::string_view target_id, const std::optional<std::string_view>& guide_slug) {
  std::string p = "Diagnose the local Tollvane integration for the allowlisted target `";
  p += target_id;
  p += "`.";
  if (guide_slug) {
    p += " Official Tollvane guide: ";
    p += kProductWebsite;
    p += "/integrations/";
    p += *guide_slug;
    p += ".";
  }
  p += " Start with read-only checks of installation, environment, and supported configuration files. Never print, "
       "copy, or expose API keys, tokens, or credentials. Do not edit private databases, browser storage, or "
       "undocumented vendor state. Explain the cause and recommended fix. Before changing any file or configuration, "
       "show the exact change and ask the user for explicit confirmation. If this client is running "
       "non-interactively, only report findings and commands the user can safely run; do not modify anything.";
  return p;
}

AgentCommand sidecar_use_command(const fs::path& sidecar, std::string_view tool, std::vector<std::string> extra) {
  AgentCommand c{sidecar, {"use", std::string(tool), "--group", "auto", "--"}};
  c.args.insert(c.args.end(), std::make_move_iterator(extra.begin()), std::make_move_iterator(extra.end()));
  return c;
}

AgentCommand diagnose_agent_command(const DiagnosticAgent& agent, const fs::path& sidecar, const std::string& prompt) {
  using K = DiagnosticAgentKind;
  switch (agent.kind) {
    case K::Agent: return {agent.path, {prompt}};
    case K::Roo: return {agent.path, {prompt, "--require-approval"}};
    case K::Codex: return sidecar_use_command(sidecar, "codex", {prompt});
    case K::Claude: return sidecar_use_command(sidecar, "claude", {prompt});
    case K::Qwen: return sidecar_use_command(sidecar, "qwen-code", {"--prompt", prompt});
    case K::Grok: return sidecar_use_command(sidecar, "grok", {"-p", prompt});
    case K::Kimi: return sidecar_use_command(sidecar, "kimi-code", {"--prompt", prompt});
    case K::Opencode: return sidecar_use_command(sidecar, "opencode", {"--prompt", prompt});
  }
  return {agent.path, {prompt}};
}

base::Result<std::nullptr_t> check_batch_words(const AgentCommand& command) {
  const auto ext = base::toLowerASCII(command.program.extension().string());
  if (ext != ".cmd" && ext != ".bat") return nullptr;
  for (const auto& w : command.args)
    if (w.find_first_of("%&|^\"<>") != std::string::npos) return commandError("invalid_request");
  return nullptr;
}

}  // namespace tollvane::desktop::launch
