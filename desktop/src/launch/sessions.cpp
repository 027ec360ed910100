#include "desktop/src/launch/sessions.h"

#include <array>
#include <map>
#include <system_error>
#include <utility>

#include "base/gofmt.h"
#include "base/strings.h"

namespace tollvane::desktop::launch {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kSessionTargets = {{
    {"claude", "claude_code"},
    {"codex", "codex_cli"},
    {"opencode", "opencode"},
    {"aider", "aider"},
    {"goose", "goose_cli"},
    {"crush", "crush_cli"},
    {"cline", "cline_cli"},
    {"openclaw", "openclaw"},
    {"continue", "continue_cli"},
    {"kilo", "kilo_cli"},
    {"pi", "pi_cli"},
    {"copilot", "copilot_cli"},
    {"droid", "droid_cli"},
    {"openhands", "openhands_cli"},
    {"forge", "forge_cli"},
    {"grok", "grok_cli"},
    {"qwen-code", "qwen_code"},
    {"kimi-code", "kimi_code"},
    {"hermes", "hermes_agent"},
    {"librefang", "librefang"},
    {"open-webui", "open_webui"},
    {"vibe", "vibe_cli"},
}};

bool is_sidecar(const fs::path& exe, const fs::path& sidecar) {
  if (exe == sidecar) return true;  // component by component
  std::error_code ec;
  auto canonical = fs::canonical(exe, ec);
  return !ec && canonical == sidecar;
}

}  // namespace

std::optional<std::string_view> session_target_id(std::string_view tool_name) {
  for (const auto& [tool, target] : kSessionTargets)
    if (tool == tool_name) return target;
  return std::nullopt;
}

bool is_librefang_daemon(const fs::path& exe, const std::vector<std::string>& argv) {
  if (base::toLowerASCII(exe.stem().string()) != "librefang" || argv.size() < 2) return false;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (argv[i] == "--config") {
      ++i;
      continue;
    }
    if (!argv[i].empty() && argv[i][0] == '-') continue;
    return argv[i] == "start";
  }
  return false;
}

base::ojson count_cli_sessions(const std::vector<RunningProcess>& processes, const fs::path& sidecar) {
  std::map<std::string, std::uint64_t> counts;  // ordered by target id, byte order
  bool daemon = false;
  for (const auto& p : processes) {
    if (!p.exe) continue;
    if (is_sidecar(*p.exe, sidecar)) {
      const auto& a = p.argv;
      if (a.size() == 5 && a[1] == "use" && a[3] == "--group" && a[4] == "auto" && base::validUTF8(a[2]))
        if (auto target = session_target_id(a[2])) ++counts[std::string(*target)];
    }
    if (!daemon) daemon = is_librefang_daemon(*p.exe, p.argv);
  }
  if (daemon || counts.count("librefang")) counts["librefang"] = 1;
  base::ojson out = base::ojson::array();
  for (const auto& [target, count] : counts) {
    base::ojson e = base::ojson::object();
    e["target_id"] = target;
    e["count"] = count;
    out.push_back(std::move(e));
  }
  return out;
}

Coded<base::ojson> active_cli_sessions(const LaunchHost& host, const std::optional<fs::path>& sidecar) {
  if (!sidecar) return commandError("sidecar_missing");
  std::error_code ec;
  auto canonical = fs::canonical(*sidecar, ec);
  if (ec) return commandError("sidecar_missing");
  return count_cli_sessions(host.processes ? host.processes() : std::vector<RunningProcess>{}, canonical);
}

}  // namespace tollvane::desktop::launch
