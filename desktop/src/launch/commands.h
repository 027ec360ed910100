// The desktop commands that put a tool in front of the user in a terminal
// window, install terminals, count the running sessions and choose a project
// folder. Each takes the app (sign-in status, the sidecar's path, dialogs)
// and the machine it launches on, and answers a value or a failure code.
#pragma once

#include <optional>
#include <string>

#include "base/json.h"
#include "desktop/src/launch/cli_tool.h"
#include "desktop/src/launch/terminal_runs.h"
#include "desktop/src/shell_core/app.h"

namespace tollvane::desktop::launch {

// A terminal run of the sidecar: the runs that report how it ended, and the
// interface language it gets in TOLLVANE_LANG (one the sidecar speaks, else
// "invalid_request"; none: the app's own environment decides).
struct SidecarRun {
  TerminalRuns& runs;
  std::optional<std::string> language;
};

// Runs the sidecar's `desktop-install-tool` for the tool in a terminal, in
// the user's profile folder. Shared by install_cli_tool and
// install_web_agent.
base::Result<std::nullptr_t> install_via_terminal(AppHandle& app, const LaunchHost& host, const SidecarRun& run,
                                                  CliTool tool, const std::optional<std::string>& terminal_id);
base::Result<std::nullptr_t> install_cli_tool(AppHandle& app, const LaunchHost& host, const SidecarRun& run,
                                              CliTool tool, const std::optional<std::string>& terminal_id);
base::Result<std::nullptr_t> install_web_agent(AppHandle& app, const LaunchHost& host, const SidecarRun& run,
                                               targets::WebAgent agent, const std::optional<std::string>& terminal_id);

// Opens the installed tool through `use <tool> --group auto` in the folder
// (the app's current folder when none is given), for a signed-in user.
base::Result<std::nullptr_t> configure_and_open_cli(AppHandle& app, const LaunchHost& host, const SidecarRun& run,
                                                    CliTool tool, const std::optional<std::string>& working_directory,
                                                    const std::optional<std::string>& terminal_id);

// Installs one of the five installable terminals with winget in a console of
// its own and waits for it.
base::Result<std::nullptr_t> install_terminal(const LaunchHost& host, const std::string& terminal_id);

// The folder picker's choice as a ProjectInfo, or null when cancelled.
base::Result<base::ojson> pick_project_directory(Dialogs* dialogs, const std::optional<std::string>& default_directory);

// Opens a terminal in which the first installed diagnosis agent examines
// the target.
base::Result<std::nullptr_t> diagnose_target(AppHandle& app, const LaunchHost& host, const std::string& target_id,
                                             const std::optional<std::string>& terminal_id);

}  // namespace tollvane::desktop::launch
