// Which terminals of the catalogue are installed here: a per-call snapshot of
// PATH and of the App Paths registrations (plus the known per-user install
// folders of Tabby and Rio), the executable resolver that both terminal
// detection and the winget lookup use, and the `list_terminals` answer.
// Detection only looks; whatever cannot be read is simply not a hit.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "desktop/src/launch/terminal_catalogue.h"
#include "desktop/src/targets/host.h"

namespace tollvane::desktop::launch {

namespace fs = std::filesystem;
using base::ojson;
using targets::TargetHost;

struct TerminalDetectionContext {
  std::vector<fs::path> path_dirs;            // PATH split by the platform's rules, empty entries kept
  std::map<std::string, fs::path> app_paths;  // lower-case executable name -> registered or known path
  // The macOS "System default" program; never filled by this app.
  std::optional<fs::path> system_default_program;
  TargetPlatform platform = TargetPlatform::Windows;
};

struct DetectedTerminal {
  fs::path path;
  std::string id;
  std::string name;
  std::optional<std::string> bundle_id;
  std::uint8_t style = 0;
};

TerminalDetectionContext detect_terminals(const TargetHost& host);

// The names of the Windows rows that end in ".exe", in table order: the App
// Paths keys detection reads.
std::vector<std::string_view> collect_exe_candidates();

// One known install location: {lower-case file name, the variable's folder
// joined with the relative path}, or nothing when the variable is unset.
std::optional<std::pair<std::string, fs::path>> known_location_entry(const TerminalLocationSpec& row,
                                                                     const TargetHost& host);

// An existing file (links followed, not a folder), canonical; with the
// fallback, an absolute path that exists but cannot be canonicalised is
// taken unchanged.
std::optional<fs::path> usable_executable_path(const fs::path& path, bool allow_fallback);

// Each name in every PATH folder in order, then in the App Paths map.
std::optional<fs::path> resolve_executable(const TerminalDetectionContext& ctx,
                                           std::span<const std::string_view> names);

std::optional<DetectedTerminal> resolve_terminal_spec(const TerminalDetectionContext& ctx, const TerminalSpec& row);
std::vector<DetectedTerminal> resolve_platform_terminals(const TerminalDetectionContext& ctx);
std::vector<DetectedTerminal> list_detected_terminals(const TerminalDetectionContext& ctx);

// The `list_terminals` array: the installed terminals, then (on Windows) the
// missing ones winget can install.
ojson build_terminal_entries(const TerminalDetectionContext& ctx);
ojson list_terminals(const TargetHost& host);

}  // namespace tollvane::desktop::launch
