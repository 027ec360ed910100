/*
 * Selects a provider and model for a launch and states the choice twice, in a TOML file and in
 * environment variables. The provider is worked out once from the model's record, before the home
 * is prepared, so that both places agree.
 */
#include "cli/internal/tools/forge.h"

#include "cli/internal/tools/hooks.h"
#include "cli/internal/tools/writer_support.h"
#include "cli/internal/tools/writers.h"

namespace tollvane::tools {

std::string forgeProviderID(const Model& record) {
  // This test must come first although it gives the same answer as the fallback: a record with
  // both types would otherwise be taken as Responses-only.
  if (hasEndpointType(record, "openai")) return "openai_compatible";
  if (hasEndpointType(record, "openai-response")) return "openai_responses_compatible";
  return "openai_compatible";
}

std::string forgeConfigTOML(const std::string& providerID, const std::string& modelID) {
  return "[session]\n  provider_id = " + tomlBasicQuote(providerID) + "\n  model_id = " + tomlBasicQuote(modelID) +
         "\n";
}

base::Result<EnvMap> prepareForgeWithModels(const std::string& /*baseURL*/, const std::string& /*relayKey*/,
                                            const std::vector<Model>& models, const LaunchEnv& launchEnv) {
  auto chosen = requiredModelEnv(kForgeModelEnv, launchEnv);
  if (!chosen) return chosen.error();
  auto record = findLaunchModel(models, kForgeModelEnv, *chosen);
  if (!record) return record.error();
  const std::string providerID = forgeProviderID(**record);
  return withPreparedHome("forge", launchEnv, [&](const fs::path& home) -> base::Result<EnvMap> {
    if (base::Error e = writeFileAtomic(home / ".forge.toml", forgeConfigTOML(providerID, *chosen), 0600)) {
      return e;
    }
    // FORGE_CONFIG names the folder, not the .forge.toml inside it.
    return EnvMap{
        {"FORGE_CONFIG", home.string()},
        {"FORGE_SESSION__PROVIDER_ID", providerID},
        {"FORGE_SESSION__MODEL_ID", *chosen},
    };
  });
}

}  // namespace tollvane::tools
