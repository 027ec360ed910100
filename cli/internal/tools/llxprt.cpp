/*
 * Checks the chosen model, then builds the command-line arguments and folder variables for a
 * launch inside a prepared home. The arguments travel as JSON text in a marker entry of the
 * returned map, next to the real variables.
 */
#include "cli/internal/tools/llxprt.h"

#include "base/gofmt.h"
#include "base/json.h"
#include "cli/internal/tools/hooks.h"
#include "cli/internal/tools/writer_support.h"
#include "cli/internal/tools/writers.h"

namespace tollvane::tools {

base::Result<EnvMap> prepareLLxprtWithModels(const std::string& baseURL, const std::string& /*relayKey*/,
                                             const std::vector<Model>& models, const LaunchEnv& launchEnv) {
  auto chosen = requiredModelEnv(kLLxprtModelEnv, launchEnv);
  if (!chosen) return chosen.error();
  // The record itself is not used; the lookup makes an unknown model fail before a home is
  // prepared.
  auto record = findLaunchModel(models, kLLxprtModelEnv, *chosen);
  if (!record) return record.error();
  return withPreparedHome("llxprt", launchEnv, [&](const fs::path& home) -> base::Result<EnvMap> {
    auto argv = encodeText("encode LLxprt runtime arguments", [&] {
      return base::goMarshal(
          base::ojson::array({"--provider", "openai", "--baseurl", joinBase(baseURL, "/v1"), "--model", *chosen}));
    });
    if (!argv) return argv.error();
    const std::string dir = home.string();
    // Config, data, cache and logs all share the one per-launch folder.
    return EnvMap{
        {kPreparedArgvJSONMarker, *argv}, {"LLXPRT_CONFIG_HOME", dir}, {"LLXPRT_DATA_HOME", dir},
        {"LLXPRT_CACHE_HOME", dir},       {"LLXPRT_LOG_HOME", dir},
    };
  });
}

}  // namespace tollvane::tools
