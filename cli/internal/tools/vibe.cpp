#include "cli/internal/tools/vibe.h"

#include "cli/internal/tools/hooks.h"
#include "cli/internal/tools/writer_support.h"
#include "cli/internal/tools/writers.h"

namespace tollvane::tools {

std::string vibeConfigTOML(const std::string& endpoint, const std::string& chosen, const std::vector<Model>& models) {
  std::string out = "active_model = " + tomlBasicQuote(chosen) + "\nenable_telemetry = false\n\n";
  out += "[[providers]]\nname = \"tollvane\"\n";
  out += "api_base = " + tomlBasicQuote(endpoint) + "\n";
  out += "api_key_env_var = \"TOLLVANE_RELAY_KEY\"\nbackend = \"generic\"\n\n";
  for (const auto& m : models) {
    const std::string id = tomlBasicQuote(m.ID);
    out += "[[models]]\nname = " + id + "\nprovider = \"tollvane\"\nalias = " + id + "\n\n";
  }
  return out;
}

base::Result<EnvMap> prepareVibeWithModels(const std::string& baseURL, const std::string& /*relayKey*/,
                                           const std::vector<Model>& models) {
  auto chosen = requiredModelEnv(kVibeModelEnv);
  if (!chosen) return chosen.error();
  auto prepared = newPreparedHome("vibe");
  if (!prepared) return prepared.error();
  PreparedHomeGuard guard(*prepared);
  const std::string text = vibeConfigTOML(joinBase(baseURL, "/v1"), *chosen, models);
  if (base::Error e = writeFileAtomic(guard.path() / "config.toml", text, 0600)) return e;
  guard.release();
  return EnvMap{{"VIBE_HOME", guard.path().string()}, {kPreparedHomeMarker, guard.path().string()}};
}

}  // namespace tollvane::tools
