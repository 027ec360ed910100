// Two checks that a Claude Code launch applies: a warning when the session the
// user resumes was created with an oversized cached prompt prefix (resuming
// carries it over unchanged), and the tmux context handed to Claude Code
// through its system-prompt option inside a tmux-mode launch.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/app/context.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::cmd {

// Sessions whose first cache-creation count reaches this are warned about.
inline constexpr std::int64_t kInflatedResumeTokens = 100000;

struct InflatedResume {
  std::int64_t tokens = 0;
  bool warn = false;
};

// The Claude configuration folder: CLAUDE_CONFIG_DIR when set, else .claude
// in the home folder, else empty.
std::filesystem::path claudeConfigDir(const app::Environment& env);

// Reads the transcript of the session that `args` resume (--resume ID, -r ID,
// --resume=ID) below <claudeDir>/projects/*/ID.jsonl.
InflatedResume claudeInflatedResume(const std::vector<std::string>& args, const std::filesystem::path& claudeDir);

// For claude inside a tmux-mode launch: the tmux agent instructions added to
// the last --append-system-prompt (or a new one in front). `instructions` is
// TmuxAgentInstructions() of the launch's environment.
std::vector<std::string> applyTmuxAgentContext(const tools::Tool& tool, const std::vector<std::string>& args,
                                               const std::string& instructions);

}  // namespace tollvane::cmd
