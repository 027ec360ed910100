// Installing a catalogue program with its row's command: choosing the command
// for the platform, showing it, running it on the user's terminal and
// checking afterwards that the program can be found.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::tools {

struct installCommandSpec {
  std::string shellLine;
  std::string program;
  std::vector<std::string> args;
  bool empty() const { return shellLine.empty() && program.empty(); }
};

// The installer succeeded but the executable is still not found. Find it
// with base::as<ErrInstalledButNotOnPath>(err).
struct ErrInstalledButNotOnPath {
  ToolPtr Tool = nullptr;
  std::vector<std::string> Dirs;
  std::string Error() const;
};

// The installer ran and ended with a failure status.
struct InstallExitError {
  int status = 0;  // as a shell reports it (128 + signal for a signal)
};

installCommandSpec installCommandForOS(ToolPtr tool, std::string_view goos);
std::string display(const installCommandSpec& spec);
std::string InstallCommand(const Tool& tool);
std::string installRequires(const Tool& tool);
std::string installRequiresForOS(const Tool& tool, std::string_view goos);
bool installUsesNpm(const Tool& tool);
// The program the installer needs when the launch's PATH lacks it, else "".
std::string InstallerMissing(const Tool& tool, const LaunchEnv& env);
bool CanAutoInstall(const Tool& tool);
bool IsInstalled(ToolPtr tool, const LaunchEnv& env);

// The argument vector that runs the command on that platform (not started).
std::vector<std::string> buildInstallCommand(const std::string& shellLine, const std::string& program,
                                             const std::vector<std::string>& args, std::string_view goos);

// Runs the installer with the launch's search variables, then searches again.
base::Error RunInstall(const Tool& tool, const LaunchEnv& env);

}  // namespace tollvane::tools
