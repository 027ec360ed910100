// Standing instructions for an agent that runs inside the launch's tmux mode.
#pragma once

#include <string>

namespace tollvane::tools {

// The instruction text, or "" outside a tmux-mode launch.
std::string TmuxAgentInstructions();
// Shell command that re-attaches to the session (name single-quoted unless it
// is made only of ASCII letters, digits, "-" and "_").
std::string TmuxAttachCommand(const std::string& session);

}  // namespace tollvane::tools
