// The Continue CLI (cn) gets a config.yaml in a per-launch home that lists
// the chosen model first and then every launch model, each pointing at the
// relay with the relay key taken from Continue's secrets (never written).
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::tools {

inline constexpr const char* kContinueModelEnv = "TOLLVANE_CONTINUE_MODEL";

// The text of config.yaml. Ids are trimmed; empty ids, ids holding a
// template expression ("${{") and repeats are left out.
std::string continueConfigYAML(const std::string& endpoint, const std::string& chosen,
                               const std::vector<Model>& models);

base::Result<EnvMap> prepareContinueWithModels(const std::string& baseURL, const std::string& relayKey,
                                               const std::vector<Model>& models, const LaunchEnv& launchEnv);

}  // namespace tollvane::tools
