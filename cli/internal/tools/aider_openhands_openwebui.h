// aider, OpenHands and Open WebUI reach the relay through their environment
// alone; their preparations add the model- and folder-dependent variables
// and refuse a launch that cannot work. Nothing is written.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::tools {

base::Result<EnvMap> prepareAider(const std::string& baseURL, const std::string& relayKey, const LaunchEnv& launchEnv);
base::Result<EnvMap> prepareOpenHandsWithModels(const std::string& baseURL, const std::string& relayKey,
                                                const std::vector<Model>& models, const LaunchEnv& launchEnv);
base::Result<EnvMap> prepareOpenWebUI(const std::string& baseURL, const std::string& relayKey,
                                      const LaunchEnv& launchEnv);

}  // namespace tollvane::tools
