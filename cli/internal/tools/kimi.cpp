/*
 * Renders the launch models as TOML and writes the text into the home folder handed over by a
 * shared helper. Both prepare functions follow one path: the plain one passes an empty model list,
 * which turns off the flag given to that helper. The base URL and the key are not used here.
 */
#include "cli/internal/tools/kimi.h"

#include <map>

#include "base/gofmt.h"
#include "cli/internal/tools/hooks.h"
#include "cli/internal/tools/writer_support.h"
#include "cli/internal/tools/writers.h"

namespace tollvane::tools {

namespace fs = std::filesystem;

std::string kimiConfigTOML(const std::vector<Model>& models) {
  // Keyed by id: a repeated id is one table, in byte order.
  std::map<std::string, bool> ids;
  for (const auto& m : models) ids[m.ID] = true;
  // With no models the text is this header alone.
  std::string out = "[models]\n";
  for (const auto& [id, unused] : ids) {
    const std::string quoted = tomlBasicQuote(id);
    // An id such as k2.5 has to stay a single key, because TOML reads a bare dot as nesting.
    out += "  [models." + tomlKey(id) + "]\n";
    out += "    display_name = " + quoted + "\n";
    out += "    max_context_size = " + std::to_string(kKimiMaxContextSize) + "\n";
    out += "    model = " + quoted + "\n";
    out += "    provider = \"__kimi_env__\"\n";
  }
  return out;
}

base::Error writeKimiModelCatalog(const fs::path& home, const std::vector<Model>& models) {
  return writeFileAtomic(home / "config.toml", kimiConfigTOML(models), 0600);
}

base::Result<EnvMap> prepareKimiCodeWithModels(const std::string& /*baseURL*/, const std::string& /*relayKey*/,
                                               const std::vector<Model>& models, const LaunchEnv& launchEnv) {
  // The callback holds models by reference, so it is valid only while this call runs.
  return preparePersistentOrPreparedHome("kimi", "kimi-code-home", kKimiHomeEnv, !models.empty(), launchEnv,
                                         [&](const fs::path& home) { return writeKimiModelCatalog(home, models); });
}

base::Result<EnvMap> prepareKimiCode(const std::string& baseURL, const std::string& relayKey,
                                     const LaunchEnv& launchEnv) {
  return prepareKimiCodeWithModels(baseURL, relayKey, {}, launchEnv);
}

}  // namespace tollvane::tools
