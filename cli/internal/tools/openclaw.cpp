/*
 * Builds a JSON document that describes the relay as a provider, writes it into a prepared home
 * and returns the variables that point at both. The model choice is read before the home is made,
 * so a missing choice leaves no folder to clean up.
 */
#include "cli/internal/tools/openclaw.h"

#include "base/gofmt.h"
#include "base/json.h"
#include "cli/internal/tools/hooks.h"
#include "cli/internal/tools/writer_support.h"
#include "cli/internal/tools/writers.h"

namespace tollvane::tools {

namespace fs = std::filesystem;

std::string openClawConfigJSON(const std::string& endpoint, const std::string& chosen,
                               const std::vector<Model>& models) {
  // Starting from an explicit array and object keeps an empty model list as [] and {} rather than
  // null.
  nlohmann::json list = nlohmann::json::array();
  nlohmann::json allowed = nlohmann::json::object();
  for (const auto& m : models) {
    list.push_back({{"id", m.ID}, {"name", m.DisplayName.empty() ? m.ID : m.DisplayName}});
    // These keys need the same provider prefix as the primary model below: id m1 becomes
    // tollvane/m1. A repeated id collapses here but appears twice in the list.
    allowed["tollvane/" + m.ID] = nlohmann::json::object();
  }
  nlohmann::json doc = {
      {"models",
       {{"providers",
         {{"tollvane",
           {{"baseUrl", endpoint},
            {"api", "openai-completions"},
            {"apiKey", {{"source", "env"}, {"provider", "default"}, {"id", "TOLLVANE_RELAY_KEY"}}},
            {"models", std::move(list)}}}}}}},
      {"agents", {{"defaults", {{"model", {{"primary", "tollvane/" + chosen}}}, {"models", std::move(allowed)}}}}},
  };
  return base::goMarshal(sortedJSON(doc));
}

base::Result<EnvMap> prepareOpenClawWithModels(const std::string& baseURL, const std::string& /*relayKey*/,
                                               const std::vector<Model>& models, const LaunchEnv& launchEnv) {
  auto chosen = requiredModelEnv(kOpenClawModelEnv, launchEnv);
  if (!chosen) return chosen.error();
  return withPreparedHome("openclaw", launchEnv, [&](const fs::path& home) -> base::Result<EnvMap> {
    auto text = encodeText("encode OpenClaw config",
                           [&] { return openClawConfigJSON(joinBase(baseURL, "/v1"), *chosen, models); });
    if (!text) return text.error();
    const fs::path configPath = home / "openclaw.json";
    // The file has to exist before its path is returned; a failed write ends the preparation with
    // that error.
    if (base::Error e = writeFileAtomic(configPath, *text, 0600)) return e;
    return EnvMap{
        {"OPENCLAW_STATE_DIR", home.string()},
        {"OPENCLAW_CONFIG_PATH", configPath.string()},
    };
  });
}

}  // namespace tollvane::tools
