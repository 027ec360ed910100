// Standing instructions for an agent that runs inside the launch's tmux mode.
#pragma once

#include <string>

#include "cli/internal/tools/tool.h"

namespace tollvane::tools {

// The instruction text, or "" outside a tmux-mode launch (read from the
// launch's TMUX, TOLLVANE_TERMINAL_MODE and TOLLVANE_TMUX_* variables).
std::string TmuxAgentInstructions(const LaunchEnv& launchEnv);
// Shell command that re-attaches to the session (name single-quoted unless it
// is made only of ASCII letters, digits, "-" and "_").
std::string TmuxAttachCommand(const std::string& session);

}  // namespace tollvane::tools
