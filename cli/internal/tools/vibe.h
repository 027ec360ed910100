// Mistral Vibe reads config.toml from VIBE_HOME; each launch gets a folder
// whose config.toml makes the relay its provider (key read from
// TOLLVANE_RELAY_KEY) and lists every launch model.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::tools {

inline constexpr const char* kVibeModelEnv = "TOLLVANE_VIBE_MODEL";

// The text of config.toml. Model ids are written as TOML basic strings with
// TOML's own escapes, so any id gives a file that parses.
std::string vibeConfigTOML(const std::string& endpoint, const std::string& chosen, const std::vector<Model>& models);

base::Result<EnvMap> prepareVibeWithModels(const std::string& baseURL, const std::string& relayKey,
                                           const std::vector<Model>& models, const LaunchEnv& launchEnv);

}  // namespace tollvane::tools
