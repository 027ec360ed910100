#include "cli/internal/tools/crush.h"

#include "base/gofmt.h"
#include "base/json.h"
#include "cli/internal/tools/hooks.h"
#include "cli/internal/tools/writer_support.h"
#include "cli/internal/tools/writers.h"

namespace tollvane::tools {

namespace fs = std::filesystem;

std::string crushConfigJSON(const std::string& endpoint, const std::string& chosen, const std::vector<Model>& models) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& m : models) list.push_back({{"id", m.ID}, {"name", displayNameOrID(m)}});
  nlohmann::json doc = {
      {"providers",
       {{"tollvane",
         {{"type", "openai-compat"},
          {"base_url", endpoint},
          {"api_key", "$TOLLVANE_RELAY_KEY"},
          {"models", std::move(list)}}}}},
      {"models", {{"large", {{"provider", "tollvane"}, {"model", chosen}}}}},
  };
  return base::goMarshal(sortedJSON(doc));
}

base::Result<EnvMap> prepareCrushWithModels(const std::string& baseURL, const std::string& /*relayKey*/,
                                            const std::vector<Model>& models, const LaunchEnv& launchEnv) {
  auto chosen = requiredModelEnv(kCrushModelEnv, launchEnv);
  if (!chosen) return chosen.error();
  return withPreparedHome("crush", launchEnv, [&](const fs::path& home) -> base::Result<EnvMap> {
    auto text =
        encodeText("encode Crush config", [&] { return crushConfigJSON(joinBase(baseURL, "/v1"), *chosen, models); });
    if (!text) return text.error();
    if (base::Error e = writeFileAtomic(home / "crush.json", *text, 0600)) return e;
    return EnvMap{{"CRUSH_GLOBAL_CONFIG", home.string()}};
  });
}

}  // namespace tollvane::tools
