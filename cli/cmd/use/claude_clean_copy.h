// The clean copy of a polluted Claude Code session: every transcript line
// before the first polluted one, under a new session id, next to the source.
// Goals opened in the clean part and completed only later keep their
// completion, carried over onto the end of the copy. The copy gets its final
// name only when it is complete, through a hard link that never replaces an
// existing file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace tollvane::cmd {

// Copies lines 1 .. n-1 of `source` (session `sourceID`) into
// <folder of source>/<newID>.jsonl and returns that path. On failure no
// file is left behind.
base::Result<std::filesystem::path> cloneClaudeSessionPrefix(const std::filesystem::path& source,
                                                             const std::string& sourceID, const std::string& newID,
                                                             long long n);

// The line with its sessionId changed from `sourceID` to `newID`, written
// as compact JSON with its members in ascending key order; a line without
// sessionId comes back unchanged.
base::Result<std::string> rewriteClaudeTranscriptSessionID(std::string_view line, const std::string& sourceID,
                                                           const std::string& newID);

// The completion of the goal `condition` opened by the record `openingUUID`,
// found in another transcript of `folder` that holds that opening.
std::optional<std::string> findClaudeGoalCompletionInProvenance(const std::filesystem::path& folder,
                                                                const std::filesystem::path& source,
                                                                const std::string& condition,
                                                                const std::string& openingUUID);

// A completion record moved into the copy: its session, its parent (the last
// copied uuid) and a minimal attachment. Returns the line and its uuid.
base::Result<std::pair<std::string, std::string>> rewriteClaudeGoalCompletion(std::string_view line,
                                                                              const std::string& newID,
                                                                              const std::string& lastUUID);

// Gives the finished temporary file its final name without replacing
// anything, then drops the temporary name.
base::Error publishClaudeCleanSession(const std::filesystem::path& temporary, const std::filesystem::path& target);

}  // namespace tollvane::cmd
