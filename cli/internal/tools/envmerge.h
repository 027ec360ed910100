// Building a child's environment: the launch's overlay laid over the
// inherited environment, removals taken out, the tool's folder on PATH.
// Name comparison follows the platform: without regard to case on Windows,
// exact elsewhere (so HTTPS_PROXY and https_proxy stay distinct here).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/platform/process.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::tools {

// The path cleaned lexically with "/" separators and no trailing one
// ("." for an empty path); backslashes count as separators on Windows.
std::string cleanPath(const std::string& p, std::string_view goos);

// ";" on Windows, ":" elsewhere.
char pathListSeparator(std::string_view goos);

// Whether two environment variable names are the same on that platform.
bool sameEnvName(std::string_view a, std::string_view b, std::string_view goos);

// Whether two folders are the same: both cleaned lexically, then compared
// (ignoring case on Windows).
bool samePath(const std::string& a, const std::string& b, std::string_view goos);

// The overlay with the executable's folder appended to the search path
// (unchanged when the folder is already on it or the path has no folder).
EnvMap withExecDirOnPath(const EnvMap& overlay, const platform::Env& inherited, const std::string& execPath,
                         std::string_view goos);

// The child's final environment: inherited entries in order, overlay values
// replacing same-named ones, removed names dropped, the rest of the overlay
// appended. The overlay wins over the removal list.
platform::Env mergeEnvRemoving(const platform::Env& inherited, const EnvMap& overlay, const EnvRemovals& removals,
                               std::string_view goos);

}  // namespace tollvane::tools
