// The project folder the user picks: its canonical path without the Windows
// verbatim prefix, its name and whether it lies in a git work tree, and the
// folder check of a launch's working directory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "desktop/src/launch/terminal_launch.h"

namespace tollvane::desktop::launch {

struct ProjectInfo {
  std::string path;
  std::string name;
  bool is_git = false;

  // {"path", "name", "is_git"}, in this order.
  base::ojson toJSON() const;
};

// "\\?\UNC\server\share" -> "\\server\share"; "\\?\C:\x" -> "C:\x"; any
// other path unchanged.
std::string strip_verbatim_prefix(std::string_view path);

// "invalid_request" unless the path names an existing folder with a parent
// and a name that is text; "project_in_git_folder" for a ".git" folder, one
// inside it, or a link to either.
base::Result<ProjectInfo> inspect_project_dir(const fs::path& path);

// The given folder (blank text: nothing), or the current folder when none
// is given; canonical, without the verbatim prefix, and an existing folder.
std::optional<fs::path> resolve_working_directory(const LaunchHost& host, const std::optional<std::string>& dir);

}  // namespace tollvane::desktop::launch
