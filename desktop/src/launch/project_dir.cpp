#include "desktop/src/launch/project_dir.h"

#include <system_error>

#include "base/gofmt.h"
#include "base/strings.h"

namespace tollvane::desktop::launch {

namespace {

std::optional<fs::path> canonical_folder(const fs::path& p) {
  std::error_code ec;
  auto canonical = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  fs::path stripped{strip_verbatim_prefix(canonical.string())};
  if (!fs::is_directory(stripped, ec) || ec) return std::nullopt;
  return stripped;
}

// Whether the folder is a repository's own data: a ".git" folder or one
// inside it. A tool started there would take git's files for the project.
bool inside_git_data(const fs::path& folder) {
  for (const auto& part : folder)
    if (part == ".git") return true;
  return false;
}

// Whether the folder or one of its ancestors holds an entry named ".git"
// (a folder in a work tree, a file in a linked worktree or submodule).
bool inside_git_work_tree(const fs::path& folder) {
  for (fs::path cur = folder;; cur = cur.parent_path()) {
    std::error_code ec;
    if (fs::exists(cur / ".git", ec) && !ec) return true;
    if (!cur.has_relative_path() || cur.parent_path() == cur) return false;
  }
}

}  // namespace

base::ojson ProjectInfo::toJSON() const {
  base::ojson o = base::ojson::object();
  o["path"] = path;
  o["name"] = name;
  o["is_git"] = is_git;
  return o;
}

std::string strip_verbatim_prefix(std::string_view path) {
  constexpr std::string_view kVerbatim = "\\\\?\\";
  constexpr std::string_view kUnc = "UNC\\";
  if (path.substr(0, kVerbatim.size()) != kVerbatim) return std::string(path);
  auto rest = path.substr(kVerbatim.size());
  if (rest.substr(0, kUnc.size()) == kUnc) return "\\\\" + std::string(rest.substr(kUnc.size()));
  return std::string(rest);
}

base::Result<ProjectInfo> inspect_project_dir(const fs::path& path) {
  auto folder = canonical_folder(path);
  // A root (no parent) is no project folder.
  if (!folder || !folder->has_relative_path()) return commandError("invalid_request");
  // Nor is a repository's data, which the page tells in words of its own:
  // the project is the folder that holds it.
  if (inside_git_data(*folder)) return commandError("project_in_git_folder");
  auto name = folder->filename().string();
  // The path travels as a JSON string, so all of it must be text.
  if (name.empty() || !base::validUTF8(folder->string())) return commandError("invalid_request");
  return ProjectInfo{folder->string(), name, inside_git_work_tree(*folder)};
}

std::optional<fs::path> resolve_working_directory(const LaunchHost& host, const std::optional<std::string>& dir) {
  if (dir) {
    if (base::trimSpace(*dir).empty()) return std::nullopt;
    return canonical_folder(fs::path(*dir));
  }
  auto cwd = host.current_dir ? host.current_dir() : std::nullopt;
  if (!cwd) return std::nullopt;
  return canonical_folder(*cwd);
}

}  // namespace tollvane::desktop::launch
