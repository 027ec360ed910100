// Finding a catalogue program's executable: PATH first, then the folders its
// installers use (the user's bin folders, npm's global folders, Node version
// managers), reporting which folders were searched.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/platform/process.h"
#include "base/result.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::tools {

struct ExecSearch {
  std::string path;               // empty when not found
  std::vector<std::string> dirs;  // folders searched beyond PATH, in order
  base::Error err;                // base::ErrNotExist when not found
};

// Every search reads the launch's variables (PATH, HOME, PATHEXT, the npm
// and Node version managers' ones), never this process's behind its back.
ExecSearch resolveExecDirs(ToolPtr tool, const LaunchEnv& env);
// When finding one of `tools` will need npm's global folder, starts asking
// npm for it in the background (so the question overlaps other work) and
// returns true; resolveExecDirs then waits for that answer instead of asking
// again. Asking npm is the slow part of a search.
bool prefetchNpmPrefix(const std::vector<ToolPtr>& tools, const LaunchEnv& env);
base::Result<std::string> ResolveExec(ToolPtr tool, const LaunchEnv& env);

struct ExecLookup {
  std::string path;
  platform::Env env;  // empty when found on PATH; else the environment with the folder on PATH
  bool found = false;
};
ExecLookup LookupExecName(const std::string& name, const LaunchEnv& env);

// The environment a child started for a search (npm, an installer) gets:
// this process's, with the launch's values of the variables a search reads.
platform::Env inheritedEnv(const LaunchEnv& env);
// `name` on the launch's PATH, as a shell would find it.
std::optional<std::filesystem::path> lookPathIn(const std::string& name, const LaunchEnv& env);

// ---- steps (exposed for tests) -------------------------------------------

std::string findToolOnPath(const Tool& tool, const LaunchEnv& env);
bool isCmuxGrokWrapper(const Tool& tool, const std::string& path);
ToolPtr toolByExecName(const std::string& name);
std::vector<std::string> extraBinDirs(ToolPtr tool, const LaunchEnv& env);
std::vector<std::string> safeRelativeDirs(const std::string& base, const std::vector<std::string>& entries);
bool isSubpath(const std::string& base, const std::string& target);
std::vector<std::string> npmEnvBinDirs(const LaunchEnv& env);
// The bin folder of `npm prefix -g` (5 s deadline); "" on any failure. Looked
// up once per process for each state of what npm's answer depends on, and
// asked of npm only when the configuration folder holds no answer for it
// (npm_prefix.h).
std::string npmPrefixBinDir(const LaunchEnv& env);

// Candidate names of `name` in `dir` as the platform forms them: on Windows
// the suffixes of `pathext` (windowsExecExts); elsewhere the bare name, which
// must be an executable file.
std::string findExecutable(const std::string& dir, const std::string& name, std::string_view goos,
                           const std::string& pathext = "");
// Suffixes tried on Windows, in order; `pathext` is the PATHEXT value.
std::vector<std::string> windowsExecExts(const std::string& name, const std::string& pathext);

}  // namespace tollvane::tools
