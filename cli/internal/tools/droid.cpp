/*
 * Turns the model chosen for a launch into a settings file in a prepared home and hands back the
 * file's path. The choice is read from the launch environment and looked up among the given
 * models, and the record found decides which provider the file names. A failed choice or lookup
 * returns before a home is prepared.
 */
#include "cli/internal/tools/droid.h"

#include "base/gofmt.h"
#include "base/json.h"
#include "cli/internal/tools/hooks.h"
#include "cli/internal/tools/writer_support.h"
#include "cli/internal/tools/writers.h"

namespace tollvane::tools {

namespace fs = std::filesystem;

std::string droidSettingsJSON(const std::string& endpoint, const std::string& chosen, const Model& record) {
  // The Responses type wins when a record lists several endpoint types; a record without it falls
  // back to chat completions.
  const char* provider = hasEndpointType(record, "openai-response") ? "openai" : "generic-chat-completion-api";
  // The key goes in as a ${...} reference, so the file holds the variable's name and not the relay
  // key.
  nlohmann::json doc = {
      {"model", "custom:Tollvane-0"},
      {"customModels", nlohmann::json::array({{
                           {"model", chosen},
                           {"displayName", "Tollvane"},
                           {"baseUrl", endpoint},
                           {"apiKey", "${TOLLVANE_RELAY_KEY}"},
                           {"provider", provider},
                       }})},
  };
  return base::goMarshal(sortedJSON(doc));
}

base::Result<EnvMap> prepareDroidWithModels(const std::string& baseURL, const std::string& /*relayKey*/,
                                            const std::vector<Model>& models, const LaunchEnv& launchEnv) {
  auto chosen = requiredModelEnv(kDroidModelEnv, launchEnv);
  if (!chosen) return chosen.error();
  auto record = findLaunchModel(models, kDroidModelEnv, *chosen);
  if (!record) return record.error();
  return withPreparedHome("droid", launchEnv, [&](const fs::path& home) -> base::Result<EnvMap> {
    auto text = encodeText("encode Droid runtime settings",
                           [&] { return droidSettingsJSON(joinBase(baseURL, "/v1"), *chosen, **record); });
    if (!text) return text.error();
    const fs::path settingsPath = home / "settings.json";
    if (base::Error e = writeFileAtomic(settingsPath, *text, 0600)) return e;
    // The path travels under a marker key, to become the "--settings" argument.
    return EnvMap{{kPreparedSettingsArgMarker, settingsPath.string()}};
  });
}

}  // namespace tollvane::tools
