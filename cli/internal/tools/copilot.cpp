#include "cli/internal/tools/copilot.h"

#include "cli/internal/tools/hooks.h"
#include "cli/internal/tools/writer_support.h"

namespace tollvane::tools {

base::Result<EnvMap> prepareCopilotWithModels(const std::string& /*baseURL*/, const std::string& /*relayKey*/,
                                              const std::vector<Model>& models, const LaunchEnv& launchEnv) {
  auto chosen = requiredModelEnv(kCopilotModelEnv, launchEnv);
  if (!chosen) return chosen.error();
  auto found = findLaunchModel(models, kCopilotModelEnv, *chosen);
  if (!found) return found.error();
  const Model& m = **found;
  return EnvMap{
      {"COPILOT_PROVIDER_WIRE_API", hasEndpointType(m, "openai-response") ? "responses" : "completions"},
      {"COPILOT_PROVIDER_MAX_PROMPT_TOKENS",
       std::to_string(m.ContextWindow > 0 ? m.ContextWindow : kCopilotDefaultPromptTokens)},
      {"COPILOT_PROVIDER_MAX_OUTPUT_TOKENS",
       std::to_string(m.MaxOutput > 0 ? m.MaxOutput : kCopilotDefaultOutputTokens)},
  };
}

}  // namespace tollvane::tools
