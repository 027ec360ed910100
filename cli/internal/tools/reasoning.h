// Reasoning levels that a tool offers per model, and the level chosen for the
// current launch (handed to the writers through TOLLVANE_REASONING_LEVEL).
#pragma once

#include <string>
#include <vector>

#include "cli/internal/tools/tool.h"

namespace tollvane::tools {

inline constexpr const char* kReasoningLevelEnv = "TOLLVANE_REASONING_LEVEL";

struct ReasoningLevelList {
  std::vector<std::string> levels;  // empty: no choice offered
  std::string defaultLevel;
};

// Codex's levels come from its bundled model metadata (the launch's probe).
ReasoningLevelList ReasoningLevels(ToolPtr tool, const Model& model, const LaunchEnv& launchEnv);
// Codex's own stored model_reasoning_effort (persistent home), else "".
std::string PersistedReasoningLevel(ToolPtr tool, const config::Store& store);
// TOLLVANE_REASONING_LEVEL, trimmed.
std::string selectedReasoningLevel(const LaunchEnv& launchEnv);

ReasoningLevelList codexReasoningLevels(const std::string& modelID, const LaunchEnv& launchEnv);
ReasoningLevelList piReasoningLevels(const Model& model);

}  // namespace tollvane::tools
