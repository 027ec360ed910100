/*
 * Groups the launch models by provider, renders them as one JSON document and returns it in an
 * environment variable. A folder is made only when there are tmux instructions to store; that
 * happens first, because the document must contain the path of the instructions file. The folder's
 * path is returned beside the document so that callers such as the Kilo preparation can reuse or
 * remove it.
 */
#include "cli/internal/tools/opencode.h"

#include <map>

#include "base/gofmt.h"
#include "base/json.h"
#include "base/strings.h"
#include "cli/internal/tools/hooks.h"
#include "cli/internal/tools/tmux.h"
#include "cli/internal/tools/writer_support.h"
#include "cli/internal/tools/writers.h"

namespace tollvane::tools {

namespace {

constexpr const char* kChatProvider = "tollvane";
constexpr const char* kResponsesProvider = "tollvane-responses";

}  // namespace

std::string buildOpenCodeConfig(const std::string& baseURL, const std::vector<Model>& models,
                                const std::string& bootModel, const std::string& instructionsPath) {
  // provider id -> model id -> display name; std::map keeps byte order.
  std::map<std::string, std::map<std::string, std::string>> byProvider;
  std::string fallback, chosen;
  for (const auto& m : models) {
    std::string id(base::trimSpaceASCII(m.ID));
    if (id.empty()) continue;
    const char* provider = hasEndpointType(m, "openai-response") ? kResponsesProvider : kChatProvider;
    std::string name(base::trimSpaceASCII(m.DisplayName));
    // A repeated id under one provider keeps its last name; the same id with different endpoint
    // types can appear under both providers.
    byProvider[provider][id] = name.empty() ? id : name;  // the trimmed id, unlike displayNameOrID
    std::string ref = std::string(provider) + "/" + id;
    // The fallback follows the order of the input list, not the sorted order of the map.
    if (fallback.empty()) fallback = ref;
    // The comparison uses the trimmed id, and a later match replaces an earlier one.
    if (id == bootModel) chosen = ref;
  }

  const std::string v1 = joinBase(baseURL, "/v1");
  base::ojson providers = base::ojson::object();
  for (const auto& [id, ms] : byProvider) {
    const bool responses = id == kResponsesProvider;
    base::ojson entry = base::ojson::object();
    entry["npm"] = responses ? "@ai-sdk/openai" : "@ai-sdk/openai-compatible";
    entry["name"] = responses ? "Tollvane Responses" : "Tollvane";
    base::ojson options = base::ojson::object();
    options["baseURL"] = v1;
    // A placeholder naming the variable, so the document does not contain the key.
    options["apiKey"] = "{env:TOLLVANE_RELAY_KEY}";
    entry["options"] = std::move(options);
    base::ojson list = base::ojson::object();
    for (const auto& [mid, name] : ms) list[mid] = base::ojson{{"name", name}};
    entry["models"] = std::move(list);
    providers[id] = std::move(entry);
  }

  base::ojson doc = base::ojson::object();
  doc["$schema"] = kOpenCodeSchemaURL;
  doc["provider"] = std::move(providers);
  // With chat model a and Responses model b, boot model b gives tollvane-responses/b, while an
  // unknown boot model gives tollvane/a if a is listed first. With no usable models the field is
  // left out.
  const std::string& start = chosen.empty() ? fallback : chosen;
  if (!start.empty()) doc["model"] = start;
  if (!instructionsPath.empty()) doc["instructions"] = base::ojson::array({instructionsPath});
  return base::goMarshal(doc);
}

base::Result<EnvMap> prepareOpenCodeWithModels(const std::string& baseURL, const std::string& /*relayKey*/,
                                               const std::vector<Model>& models, const std::string& bootModel,
                                               const LaunchEnv& launchEnv) {
  std::string instructions = TmuxAgentInstructions(launchEnv);
  fs::path home;
  std::string instructionsPath;
  if (!instructions.empty()) {
    auto made = newPreparedHome("opencode", launchEnv);
    if (!made) return made.error();
    home = *made;
    fs::path file = home / "tmux-context.md";
    if (auto err = writeFileAtomic(file, instructions + "\n", 0600)) {
      // On failure only the error is returned, so nobody else could find this folder to remove it.
      removePreparedHomeAfterQuiet(home);
      return err;
    }
    instructionsPath = file.string();
  }
  EnvMap env;
  env[kOpenCodeConfigEnv] = buildOpenCodeConfig(baseURL, models, bootModel, instructionsPath);
  // The marker is set only if a folder was made; prepareKiloWithModels takes its absence as the
  // sign to make its own.
  if (!home.empty()) env[kPreparedHomeMarker] = home.string();
  return env;
}

}  // namespace tollvane::tools
