#include "desktop/src/launch/cli_tool.h"

#include <system_error>

namespace tollvane::desktop::launch {

std::optional<CliTool> read_cli_tool(std::string_view text) {
  for (std::size_t i = 0; i < targets::kCliToolNames.size(); ++i)
    if (targets::kCliToolNames[i] == text) return static_cast<CliTool>(i);
  return std::nullopt;
}

std::vector<std::string> install_tool_args(CliTool t) {
  return {"desktop-install-tool", std::string(sidecar_tool_name(t))};
}

std::optional<std::string> user_profile_value(const TargetHost& host) {
  if (!host.getenv) return std::nullopt;
  return host.getenv(host.platform == TargetPlatform::Windows ? "USERPROFILE" : "HOME");
}

base::Result<fs::path> install_working_directory(const LaunchHost& host) {
  auto cwd = host.current_dir ? host.current_dir() : std::nullopt;
  if (!cwd) return commandError("invalid_request");
  auto profile = user_profile_value(host.machine);
  fs::path dir = profile ? fs::path(*profile) : *cwd;
  std::error_code ec;
  // The canonical form stays as the system gives it (the verbatim form on
  // Windows): the sidecar takes it as it is.
  auto canonical = fs::canonical(dir, ec);
  if (ec || !fs::is_directory(canonical, ec)) return commandError("invalid_request");
  return canonical;
}

}  // namespace tollvane::desktop::launch
