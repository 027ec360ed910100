// ForgeCode reads its configuration folder from FORGE_CONFIG; each launch
// gets a folder whose .forge.toml selects the relay's OpenAI-style provider
// and the chosen model, repeated in the FORGE_SESSION__ variables.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::tools {

inline constexpr const char* kForgeModelEnv = "TOLLVANE_FORGE_MODEL";

// "openai_compatible" for chat-completions models (and by default),
// "openai_responses_compatible" for Responses-only models.
std::string forgeProviderID(const Model& record);
// The text of .forge.toml.
std::string forgeConfigTOML(const std::string& providerID, const std::string& modelID);

base::Result<EnvMap> prepareForgeWithModels(const std::string& baseURL, const std::string& relayKey,
                                            const std::vector<Model>& models, const LaunchEnv& launchEnv);

}  // namespace tollvane::tools
