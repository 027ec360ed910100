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
                                           const std::vector<Model>& models, const LaunchEnv& launchEnv) {
  auto chosen = requiredModelEnv(kVibeModelEnv, launchEnv);
  if (!chosen) return chosen.error();
  return withPreparedHome("vibe", launchEnv, [&](const fs::path& home) -> base::Result<EnvMap> {
    const std::string text = vibeConfigTOML(joinBase(baseURL, "/v1"), *chosen, models);
    if (base::Error e = writeFileAtomic(home / "config.toml", text, 0600)) return e;
    return EnvMap{{"VIBE_HOME", home.string()}};
  });
}

}  // namespace tollvane::tools
