// Factory Droid gets a per-launch settings.json, passed as "--settings", with
// one custom model that points at the relay and names TOLLVANE_RELAY_KEY.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::tools {

inline constexpr const char* kDroidModelEnv = "TOLLVANE_DROID_MODEL";

// The compact JSON text of settings.json for the chosen model's record.
std::string droidSettingsJSON(const std::string& endpoint, const std::string& chosen, const Model& record);

base::Result<EnvMap> prepareDroidWithModels(const std::string& baseURL, const std::string& relayKey,
                                            const std::vector<Model>& models, const LaunchEnv& launchEnv);

}  // namespace tollvane::tools
