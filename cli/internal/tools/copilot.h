// The GitHub Copilot CLI takes the relay as its provider through variables
// only: the launch environment names the endpoint and key, this preparation
// the wire API and the token limits of the chosen model.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::tools {

inline constexpr const char* kCopilotModelEnv = "COPILOT_MODEL";
inline constexpr long long kCopilotDefaultPromptTokens = 128000;
inline constexpr long long kCopilotDefaultOutputTokens = 8192;

base::Result<EnvMap> prepareCopilotWithModels(const std::string& baseURL, const std::string& relayKey,
                                              const std::vector<Model>& models, const LaunchEnv& launchEnv);

}  // namespace tollvane::tools
