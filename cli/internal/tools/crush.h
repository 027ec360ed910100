// Crush reads its global configuration from the folder in
// CRUSH_GLOBAL_CONFIG. Each launch gets a folder whose crush.json adds the
// relay as an OpenAI-compatible provider (key named, not written) and makes
// the chosen model the large model.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::tools {

inline constexpr const char* kCrushModelEnv = "TOLLVANE_CRUSH_MODEL";

// The compact JSON text of crush.json.
std::string crushConfigJSON(const std::string& endpoint, const std::string& chosen, const std::vector<Model>& models);

base::Result<EnvMap> prepareCrushWithModels(const std::string& baseURL, const std::string& relayKey,
                                            const std::vector<Model>& models, const LaunchEnv& launchEnv);

}  // namespace tollvane::tools
