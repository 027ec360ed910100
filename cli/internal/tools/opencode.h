// OpenCode reads its whole configuration from OPENCODE_CONFIG_CONTENT: one or
// two providers pointing at the relay, the launch models under the provider
// of their wire protocol, and the model to start with.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::tools {

inline constexpr const char* kOpenCodeConfigEnv = "OPENCODE_CONFIG_CONTENT";
inline constexpr const char* kOpenCodeSchemaURL = "https://opencode.ai/config.json";

// The compact JSON document (keys of maps in byte order, "<" ">" "&" escaped).
// `instructionsPath` is listed under "instructions" when not empty.
std::string buildOpenCodeConfig(const std::string& baseURL, const std::vector<Model>& models,
                                const std::string& bootModel, const std::string& instructionsPath);

// The opencode row's catalogue hook (declared in hooks.h): the document in
// OPENCODE_CONFIG_CONTENT and, in a tmux-mode launch, the prepared home that
// holds the instructions file.
base::Result<EnvMap> prepareOpenCodeWithModels(const std::string& baseURL, const std::string& relayKey,
                                               const std::vector<Model>& models, const std::string& bootModel,
                                               const LaunchEnv& launchEnv);

}  // namespace tollvane::tools
