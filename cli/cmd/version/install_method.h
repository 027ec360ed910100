// How the running client was installed ("Homebrew", "go install", "script"
// or "unknown"), read from where its executable lies.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/app/context.h"

namespace tollvane::cmd {

// What the classification looks at besides the path: the platform, the
// environment (GOBIN, GOPATH, LOCALAPPDATA), the home folder and whether a
// `go` program is on the search path.
struct InstallProbe {
  std::string goos;
  const app::Environment* env = nullptr;
  std::string home;
  bool goOnPath = false;
};
InstallProbe installProbe(const app::Context& ctx);

std::string classifyExePath(const std::string& path, const InstallProbe& probe);
std::vector<std::string> goBinDirs(const InstallProbe& probe);
// The install script's folder: %LOCALAPPDATA%\tollvane\bin on Windows,
// ~/.local/bin elsewhere; empty when neither can be found.
std::vector<std::string> scriptBinDirs(const InstallProbe& probe);
bool hasDirPrefix(const std::string& path, const std::string& folder, std::string_view goos);
bool pathsEqual(const std::string& a, const std::string& b, std::string_view goos);

// The running executable with links resolved (the unresolved path when that
// fails); empty when the path cannot be had.
std::string runningExecutable();
std::string detectInstallMethod(const app::Context& ctx);
// The method as shown to the user.
std::string methodDisplayName(const std::string& method);

}  // namespace tollvane::cmd
