// LLxprt Code takes the relay on its command line ("--provider openai
// --baseurl … --model …") and keeps its state in a per-launch home.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::tools {

inline constexpr const char* kLLxprtModelEnv = "TOLLVANE_LLXPRT_MODEL";

base::Result<EnvMap> prepareLLxprtWithModels(const std::string& baseURL, const std::string& relayKey,
                                             const std::vector<Model>& models, const LaunchEnv& launchEnv);

}  // namespace tollvane::tools
