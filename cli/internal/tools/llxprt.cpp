#include "cli/internal/tools/llxprt.h"

#include "base/gofmt.h"
#include "base/json.h"
#include "cli/internal/tools/hooks.h"
#include "cli/internal/tools/writer_support.h"
#include "cli/internal/tools/writers.h"

namespace tollvane::tools {

base::Result<EnvMap> prepareLLxprtWithModels(const std::string& baseURL, const std::string& /*relayKey*/,
                                             const std::vector<Model>& models) {
  auto chosen = requiredModelEnv(kLLxprtModelEnv);
  if (!chosen) return chosen.error();
  auto record = findLaunchModel(models, kLLxprtModelEnv, *chosen);
  if (!record) return record.error();
  auto prepared = newPreparedHome("llxprt");
  if (!prepared) return prepared.error();
  PreparedHomeGuard guard(*prepared);
  auto argv = encodeText("encode LLxprt runtime arguments", [&] {
    return base::goMarshal(
        base::ojson::array({"--provider", "openai", "--baseurl", joinBase(baseURL, "/v1"), "--model", *chosen}));
  });
  if (!argv) return argv.error();
  guard.release();
  const std::string home = guard.path().string();
  return EnvMap{
      {kPreparedHomeMarker, home}, {kPreparedArgvJSONMarker, *argv}, {"LLXPRT_CONFIG_HOME", home},
      {"LLXPRT_DATA_HOME", home},  {"LLXPRT_CACHE_HOME", home},      {"LLXPRT_LOG_HOME", home},
  };
}

}  // namespace tollvane::tools
