#include "cli/internal/tools/continue.h"

#include <set>

#include "base/gofmt.h"
#include "base/json.h"
#include "base/strings.h"
#include "cli/internal/tools/hooks.h"
#include "cli/internal/tools/writer_support.h"
#include "cli/internal/tools/writers.h"

namespace tollvane::tools {

namespace fs = std::filesystem;

namespace {

// Continue expands "${{ ... }}" anywhere in its config; a model id holding
// one could pull in another secret, so such ids are never written.
constexpr std::string_view kTemplateOpen = "${{";

}  // namespace

std::string continueConfigYAML(const std::string& endpoint, const std::string& chosen,
                               const std::vector<Model>& models) {
  std::string out = base::goSprintf("name: %q\nversion: 1.0.0\nschema: v1\nmodels:\n", {"Tollvane"});
  std::set<std::string> written;
  auto add = [&](std::string_view rawID) {
    std::string id(base::trimSpaceASCII(rawID));
    if (id.empty() || id.find(kTemplateOpen) != std::string::npos || !written.insert(id).second) return;
    out += base::goSprintf(
        "  - name: %q\n    provider: openai\n    model: %q\n    apiBase: %q\n"
        "    apiKey: ${{ secrets.TOLLVANE_RELAY_KEY }}\n",
        {"Tollvane " + id, id, endpoint});
  };
  add(chosen);
  for (const auto& m : models) add(m.ID);
  return out;
}

base::Result<EnvMap> prepareContinueWithModels(const std::string& baseURL, const std::string& /*relayKey*/,
                                               const std::vector<Model>& models, const LaunchEnv& launchEnv) {
  auto chosen = requiredModelEnv(kContinueModelEnv, launchEnv);
  if (!chosen) return chosen.error();
  if (chosen->find(kTemplateOpen) != std::string::npos) {
    return base::errorf("%s contains a Continue template expression", {kContinueModelEnv});
  }
  return withPreparedHome("continue", launchEnv, [&](const fs::path& home) -> base::Result<EnvMap> {
    const fs::path configPath = home / "config.yaml";
    const std::string text = continueConfigYAML(joinBase(baseURL, "/v1"), *chosen, models);
    if (base::Error e = writeFileAtomic(configPath, text, 0600)) return e;

    auto argv = encodeText("encode Continue runtime arguments", [&] {
      return base::goMarshal(base::ojson::array({"--config", configPath.string()}));
    });
    if (!argv) return argv.error();
    return EnvMap{
        {"CONTINUE_GLOBAL_DIR", home.string()},
        {kPreparedArgvJSONMarker, *argv},
    };
  });
}

}  // namespace tollvane::tools
