// Pi and Pi Web read their model providers from models.json and their
// defaults from settings.json in the Pi agent folder. Both get a relay
// provider named "tollvane" that names TOLLVANE_RELAY_KEY instead of holding
// the key: Pi in a complete agent folder per launch, Pi Web merged into the
// user's own models.json, where it stays.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::tools {

inline constexpr const char* kPiAgentDirEnv = "PI_CODING_AGENT_DIR";
inline constexpr const char* kPiModelEnv = "TOLLVANE_PI_MODEL";

// PI_CODING_AGENT_DIR (trimmed) or <home>/.pi/agent, made absolute; "" when
// neither can be determined.
std::filesystem::path piUserAgentDir(const LaunchEnv& launchEnv);

// { baseUrl, apiKey: "$TOLLVANE_RELAY_KEY", models: [...] }.
nlohmann::json piProviderNode(const std::string& baseURL, const std::vector<Model>& models);

// The user's models.json as an object: empty when missing or blank; refuses
// links, non-regular files, other JSON values and null.
base::Result<nlohmann::json> loadPiModelsConfig(const std::filesystem::path& path);

base::Result<EnvMap> preparePiWithModels(const std::string& baseURL, const std::string& relayKey,
                                         const std::vector<Model>& models, const LaunchEnv& launchEnv);
base::Result<EnvMap> preparePiWebWithModels(const std::string& baseURL, const std::string& relayKey,
                                            const std::vector<Model>& models, const LaunchEnv& launchEnv);

}  // namespace tollvane::tools
