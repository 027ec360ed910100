// OpenClaw reads its state folder from OPENCLAW_STATE_DIR and its
// configuration from OPENCLAW_CONFIG_PATH. Each launch gets a folder whose
// openclaw.json adds the relay as provider "tollvane" (key read from
// TOLLVANE_RELAY_KEY) and makes the chosen model the primary one.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::tools {

inline constexpr const char* kOpenClawModelEnv = "TOLLVANE_OPENCLAW_MODEL";

// The compact JSON text of openclaw.json.
std::string openClawConfigJSON(const std::string& endpoint, const std::string& chosen,
                               const std::vector<Model>& models);

base::Result<EnvMap> prepareOpenClawWithModels(const std::string& baseURL, const std::string& relayKey,
                                               const std::vector<Model>& models, const LaunchEnv& launchEnv);

}  // namespace tollvane::tools
