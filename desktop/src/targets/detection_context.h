// A per-call snapshot of what target detection looks at (the home and
// application-data folders, the Program Files folders, the PATH folders and
// the App Paths registrations of a few desktop clients), and the CLI search
// folders: PATH widened by the folders where package and version managers put
// command-line tools. Nothing is cached; every call reads afresh.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/targets/host.h"

namespace tollvane::desktop::targets {

struct DetectionContext {
  std::vector<fs::path> path_dirs;           // PATH split, in order, empty and relative entries kept
  std::vector<fs::path> program_files_dirs;  // ProgramFiles, ProgramFiles(x86) when set
  std::vector<fs::path> application_dirs;    // macOS bundle folders
  std::optional<fs::path> home_dir;
  std::optional<fs::path> local_app_data_dir;
  std::optional<fs::path> app_data_dir;
  std::map<std::string, fs::path> app_path_entries;  // lower-cased executable name -> registered path
  TargetPlatform platform = TargetPlatform::Linux;
};

// The App Paths names read into the snapshot, in order.
inline constexpr std::array<std::string_view, 6> kAppPathNames = {"CherryStudio.exe", "Cherry Studio.exe", "Code.exe",
                                                                  "Chatbox.exe",      "Claude.exe",        "Codex.exe"};

DetectionContext collect_detection_context(const TargetHost& host);

// PATH split as the platform splits it: ";" on Windows, where a double-quoted
// run may hold ";" and the quotes are dropped; ":" elsewhere.
std::vector<fs::path> split_path_list(std::string_view value, TargetPlatform platform);

// PATH, then the package and version manager folders of the platform, each
// added only when no equal folder is in the list yet.
std::vector<fs::path> cli_search_dirs(const DetectionContext& ctx, const TargetHost& host);

// `relative` split at "/", empty, "." and ".." segments dropped, each other
// segment appended to `base` as one component: a relative path never leaves
// its base.
fs::path join_relative_path(const fs::path& base, std::string_view relative);

// Appends `dir` unless an equal path (component by component) is there.
void push_search_dir(std::vector<fs::path>& dirs, const fs::path& dir);

// "v20.11.1" -> {20, 11, 1}: one leading "v" dropped, one to three decimal
// parts (each may start with one "+") that fit 64 bits; nothing otherwise.
std::optional<std::vector<std::uint64_t>> parse_node_version(std::string_view text);

// The entry of `versions` with the highest three-part version whose leading
// numbers equal `prefix`; between equal versions the one listed later.
std::optional<std::string> find_node_version_dir(const fs::path& versions, const std::vector<std::uint64_t>& prefix);

// The bin folder of the Node version that nvm's default alias names under
// `home`, when every step of the alias resolution holds.
std::optional<fs::path> nvm_default_bin_dir(const fs::path& home);

}  // namespace tollvane::desktop::targets
