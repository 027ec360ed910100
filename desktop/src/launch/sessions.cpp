#include "desktop/src/launch/sessions.h"

#include <array>
#include <map>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "base/gofmt.h"
#include "base/strings.h"

namespace tollvane::desktop::launch {

namespace {

// Whether a process runs the sidecar: its executable path equals it
// component by component, or canonicalises to it. Many processes share a
// program, so each distinct path is canonicalised once per scan.
class SidecarMatcher {
 public:
  explicit SidecarMatcher(const fs::path& sidecar) : sidecar_(sidecar) {}
  bool operator()(const fs::path& exe) {
    if (exe == sidecar_) return true;
    auto [it, fresh] = seen_.try_emplace(exe.native(), false);
    if (fresh) {
      std::error_code ec;
      auto canonical = fs::canonical(exe, ec);
      it->second = !ec && canonical == sidecar_;
    }
    return it->second;
  }

 private:
  const fs::path& sidecar_;
  std::unordered_map<std::string, bool> seen_;
};

}  // namespace

std::optional<std::string_view> session_target_id(std::string_view tool_name) {
  for (auto tool : kSessionTools)
    if (sidecar_tool_name(tool) == tool_name) return cli_tool_target_id(tool);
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

base::ojson count_cli_sessions(const ProcessTable& processes, const fs::path& sidecar) {
  std::map<std::string, std::uint64_t> counts;  // ordered by target id, byte order
  bool daemon = false;
  SidecarMatcher is_sidecar(sidecar);
  for (int pid : processes.ids ? processes.ids() : std::vector<int>{}) {
    auto exe = processes.exe ? processes.exe(pid) : std::nullopt;
    if (!exe) continue;
    const bool sidecar_process = is_sidecar(*exe);
    const bool maybe_daemon = !daemon && base::toLowerASCII(exe->stem().string()) == "librefang";
    if (!sidecar_process && !maybe_daemon) continue;
    auto argv = processes.argv ? processes.argv(pid) : std::nullopt;
    if (!argv) continue;
    const auto& a = *argv;
    if (sidecar_process && a.size() == 5 && a[1] == "use" && a[3] == "--group" && a[4] == "auto" &&
        base::validUTF8(a[2]))
      if (auto target = session_target_id(a[2])) ++counts[std::string(*target)];
    if (maybe_daemon) daemon = is_librefang_daemon(*exe, a);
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

base::Result<base::ojson> active_cli_sessions(const LaunchHost& host, const std::optional<fs::path>& sidecar) {
  if (!sidecar) return commandError("sidecar_missing");
  std::error_code ec;
  auto canonical = fs::canonical(*sidecar, ec);
  if (ec) return commandError("sidecar_missing");
  return count_cli_sessions(host.processes, canonical);
}

}  // namespace tollvane::desktop::launch
