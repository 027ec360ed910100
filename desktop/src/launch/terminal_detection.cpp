#include "desktop/src/launch/terminal_detection.h"

#include <system_error>

#include "base/strings.h"
#include "desktop/src/targets/detection_context.h"

namespace tollvane::desktop::launch {

namespace {

using platform::RegistryRoot;
using platform::RegistryValue;

constexpr std::string_view kAppPathsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

// A registered default value as a path: a text value, trailing NULs dropped,
// surrounding white space and then surrounding double quotes removed.
std::optional<std::string> registered_path(const std::optional<RegistryValue>& v) {
  if (!v || (v->type != RegistryValue::Type::String && v->type != RegistryValue::Type::ExpandString))
    return std::nullopt;
  std::string_view text = v->data;
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  text = base::trimSpaceASCII(text);
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

bool ends_with_exe(std::string_view name) { return name.size() >= 4 && name.substr(name.size() - 4) == ".exe"; }

}  // namespace

std::vector<std::string_view> collect_exe_candidates() {
  std::vector<std::string_view> out;
  for (const auto& row : kTerminalTable) {
    if (row.platform != TargetPlatform::Windows || row.locator.is_bundle()) continue;
    for (auto name : row.locator.exe_names())
      if (ends_with_exe(name)) out.push_back(name);
  }
  return out;
}

std::optional<std::pair<std::string, fs::path>> known_location_entry(const TerminalLocationSpec& row,
                                                                     const TargetHost& host) {
  auto value = host.getenv ? host.getenv(std::string(row.variable)) : std::nullopt;
  if (!value) return std::nullopt;
  return std::make_pair(base::toLowerASCII(row.file_name), targets::join_relative_path(*value, row.relative_path));
}

TerminalDetectionContext detect_terminals(const TargetHost& host) {
  TerminalDetectionContext ctx;
  ctx.platform = host.platform;
  if (auto path = host.getenv ? host.getenv("PATH") : std::nullopt)
    ctx.path_dirs = targets::split_path_list(*path, host.platform);
  if (host.platform != TargetPlatform::Windows) return ctx;
  if (host.registry) {
    for (auto candidate : collect_exe_candidates()) {
      const std::string key = base::toLowerASCII(candidate);
      for (auto root : {RegistryRoot::CurrentUser, RegistryRoot::LocalMachine}) {
        auto path = registered_path(host.registry(root, std::string(kAppPathsKey) + std::string(candidate)));
        if (path && !ctx.app_paths.count(key)) ctx.app_paths.emplace(key, fs::path(*path));
      }
    }
  }
  for (const auto& row : kTerminalLocations) {
    auto entry = known_location_entry(row, host);
    if (!entry || ctx.app_paths.count(entry->first)) continue;
    if (usable_executable_path(entry->second, true)) ctx.app_paths.emplace(entry->first, entry->second);
  }
  return ctx;
}

std::optional<fs::path> usable_executable_path(const fs::path& path, bool allow_fallback) {
  std::error_code ec;
  auto st = fs::status(path, ec);
  if (ec || !fs::exists(st)) return std::nullopt;
  if (fs::is_directory(st) || !fs::is_regular_file(st)) return std::nullopt;
  auto canonical = fs::canonical(path, ec);
  if (!ec) return canonical;
  if (allow_fallback && path.is_absolute()) return path;
  return std::nullopt;
}

std::optional<fs::path> resolve_executable(const TerminalDetectionContext& ctx,
                                           std::span<const std::string_view> names) {
  const bool fallback = ctx.platform == TargetPlatform::Windows;
  for (auto name : names) {
    const fs::path file{std::string(name)};
    for (const auto& dir : ctx.path_dirs)
      if (auto hit = usable_executable_path(dir / file, fallback)) return hit;
    if (auto it = ctx.app_paths.find(base::toLowerASCII(name)); it != ctx.app_paths.end())
      if (auto hit = usable_executable_path(it->second, fallback)) return hit;
  }
  return std::nullopt;
}

std::optional<DetectedTerminal> resolve_terminal_spec(const TerminalDetectionContext& ctx, const TerminalSpec& row) {
  if (row.locator.is_bundle()) return std::nullopt;
  auto path = resolve_executable(ctx, row.locator.exe_names());
  if (!path) return std::nullopt;
  return DetectedTerminal{*path, std::string(row.id), std::string(row.name), std::nullopt, row.style};
}

std::vector<DetectedTerminal> resolve_platform_terminals(const TerminalDetectionContext& ctx) {
  std::vector<DetectedTerminal> out;
  for (const auto& row : kTerminalTable) {
    if (row.platform != ctx.platform) continue;
    if (auto t = resolve_terminal_spec(ctx, row)) out.push_back(std::move(*t));
  }
  return out;
}

std::vector<DetectedTerminal> list_detected_terminals(const TerminalDetectionContext& ctx) {
  if (ctx.platform != TargetPlatform::MacOS) return resolve_platform_terminals(ctx);
  // On macOS only the system default program opens a launcher; this app
  // discovers no bundles, so the list is that entry or nothing.
  std::vector<DetectedTerminal> out;
  if (ctx.system_default_program)
    if (auto path = usable_executable_path(*ctx.system_default_program, false))
      out.push_back(DetectedTerminal{*path, "system_default", "System default", std::nullopt, 4});
  return out;
}

ojson build_terminal_entries(const TerminalDetectionContext& ctx) {
  ojson out = ojson::array();
  auto entry = [&](std::string_view id, std::string_view name, bool installed) {
    ojson e = ojson::object();
    e["id"] = std::string(id);
    e["name"] = std::string(name);
    e["installed"] = installed;
    e["installable"] = !installed;
    out.push_back(std::move(e));
  };
  auto detected = list_detected_terminals(ctx);
  for (const auto& t : detected) entry(t.id, t.name, true);
  if (ctx.platform != TargetPlatform::Windows) return out;
  for (const auto& row : kTerminalTable) {
    if (row.platform != TargetPlatform::Windows || !winget_package_id(row.id)) continue;
    bool present = false;
    for (const auto& t : detected) present = present || t.id == row.id;
    if (!present) entry(row.id, row.name, false);
  }
  return out;
}

ojson list_terminals(const TargetHost& host) { return build_terminal_entries(detect_terminals(host)); }

}  // namespace tollvane::desktop::launch
