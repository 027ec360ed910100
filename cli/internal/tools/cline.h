// Cline takes its data folder from CLINE_DATA_DIR and its provider settings
// from CLINE_PROVIDER_SETTINGS_PATH. Each launch gets a data folder whose
// settings/models.json offers the relay's models under two providers (chat
// completions and Responses) and whose settings/providers.json selects the
// provider of the chosen model and carries the relay key (owner-only file).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::tools {

inline constexpr const char* kClineModelEnv = "TOLLVANE_CLINE_MODEL";

// A Responses model whose id's last "/" segment (trimmed, lower-cased)
// begins with "gpt-" is offered through the chat-completions provider.
bool clineResponsesModelUsesChatBridge(const Model& model);

// RFC 3339 in local time with whole seconds and the zone offset ("Z" for 0).
std::string clineTimestamp(std::chrono::system_clock::time_point t);

base::Result<EnvMap> prepareClineWithModels(const std::string& baseURL, const std::string& relayKey,
                                            const std::vector<Model>& models, const LaunchEnv& launchEnv);

}  // namespace tollvane::tools
