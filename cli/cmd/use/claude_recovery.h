// Claude session recovery: before Claude Code resumes a session whose
// transcript holds a burst of broken model output, its clean beginning is
// copied under a new session id, the resume is pointed at the copy, and a
// marker beside the old transcript sends later resumes of the old id there
// too. A session that recovered by itself is resumed unchanged (the launch
// guards its replies). Anything unexpected leaves the launch as asked.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "cli/cmd/use/claude_pollution.h"
#include "cli/cmd/use/claude_transcript.h"

namespace tollvane::cmd {

using ToolArgs = std::vector<std::string>;

// Markers followed from one transcript to the next at most.
inline constexpr int kMaxRecoveryMarkerHops = 8;

// Present only when the launch was changed.
struct claudeSessionRecovery {
  std::string OriginalSessionID;
  std::string NewSessionID;
  std::optional<claudeSessionPollution> Pollution;
  bool GuardOnly = false;
  bool CreatedClone = false;
  std::filesystem::path CleanPath;
  std::filesystem::path MarkerPath;

  // Removes the copy and the marker made by this launch (for a launch that
  // ends before the tool started).
  void discard() const;
  // The message to show for this recovery, one line without its newline.
  std::string message() const;
};

struct ExplicitResume {
  std::string id;
  std::size_t option = 0;      // index of the resume option
  std::size_t afterValue = 0;  // index after its value
};

// One --resume/-r ID or --resume=ID before "--", and no --continue/-c.
std::optional<ExplicitResume> explicitClaudeResume(const ToolArgs& args);

// <claudeDir>/projects/<one folder>/<id>.jsonl when exactly one exists.
std::optional<std::filesystem::path> findClaudeSessionPath(const std::filesystem::path& claudeDir,
                                                           const std::string& id);

bool sameClaudeWorkingDirectory(const std::string& a, const std::string& b);

std::optional<std::string> readClaudeRecoveryMarker(const std::filesystem::path& folder, const std::string& id);
// The marker's path, or empty when it could not be written.
std::filesystem::path writeClaudeRecoveryMarker(const std::filesystem::path& folder, const std::string& id,
                                                const std::string& newID);

// The resume pointed at `id`; nothing when it may not be changed.
std::optional<ToolArgs> rewriteClaudeClonedResumeArgs(const ToolArgs& args, const std::string& id);

struct RecoveryOutcome {
  ToolArgs args;
  std::optional<claudeSessionRecovery> recovery;
};

base::Result<RecoveryOutcome> recoverClaudeResumeFromDir(const ToolArgs& args, const std::filesystem::path& claudeDir,
                                                         const std::string& workingDir, const std::string& newID);
// The same from the process's working directory.
base::Result<RecoveryOutcome> recoverClaudeResume(const ToolArgs& args, const std::filesystem::path& claudeDir,
                                                  const std::string& newID);

// The arguments to launch with; never fails (any trouble: as asked).
RecoveryOutcome prepareClaudeSessionRecovery(const ToolArgs& args, const std::filesystem::path& claudeDir,
                                             const RandomSource& random);

}  // namespace tollvane::cmd
