// Kilo Code CLI takes the OpenCode builder's inline configuration under its
// own variable names. Newer GPT models (5.6 and later, 6 and later) are filed
// under the chat-completions provider, because Kilo injects prompt-cache
// breakpoints that only that path carries.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::tools {

inline constexpr const char* kKiloModelEnv = "TOLLVANE_KILO_MODEL";

// True for ids holding gpt-<major>.<minor> with (major, minor) past (5, 5),
// or else gpt-<major> with major past 5 (case-sensitive, leftmost match).
bool kiloInjectsPromptCacheBreakpoint(std::string_view modelID);

// The launch models as Kilo's builder sees them: qualifying Responses models
// moved to the single endpoint type "openai".
std::vector<Model> kiloBuilderModels(const std::vector<Model>& models);

base::Result<EnvMap> prepareKiloWithModels(const std::string& baseURL, const std::string& relayKey,
                                           const std::vector<Model>& models, const LaunchEnv& launchEnv);

}  // namespace tollvane::tools
