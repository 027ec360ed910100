// Kimi Code reads its configuration from KIMI_CODE_HOME and its provider from
// the KIMI_MODEL_ variables. A launch with launch models gets a per-launch
// home whose config.toml lists every model under the variable-defined
// provider, so that the tool's picker offers the relay's models.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::tools {

inline constexpr const char* kKimiHomeEnv = "KIMI_CODE_HOME";
// Context size written for every model, whatever the catalogue says.
inline constexpr long long kKimiMaxContextSize = 128000;

// The text of config.toml: one [models.<id>] table per launch model, two
// spaces of indentation per level, keys sorted.
std::string kimiConfigTOML(const std::vector<Model>& models);

// Writes <home>/config.toml (mode 0600).
base::Error writeKimiModelCatalog(const std::filesystem::path& home, const std::vector<Model>& models);

base::Result<EnvMap> prepareKimiCode(const std::string& baseURL, const std::string& relayKey,
                                     const LaunchEnv& launchEnv);
base::Result<EnvMap> prepareKimiCodeWithModels(const std::string& baseURL, const std::string& relayKey,
                                               const std::vector<Model>& models, const LaunchEnv& launchEnv);

}  // namespace tollvane::tools
