#include "cli/internal/tools/cline.h"

#include <cstdio>
#include <ctime>
#include <map>

#include "base/crypto.h"
#include "base/fs.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "base/strings.h"
#include "cli/internal/tools/hooks.h"
#include "cli/internal/tools/writer_support.h"
#include "cli/internal/tools/writers.h"

namespace tollvane::tools {

namespace fs = std::filesystem;

namespace {

struct ClineProvider {
  const char* id;
  const char* name;
  const char* protocol;
  const char* client;
};
constexpr ClineProvider kChatProvider{"lmstudio", "Tollvane", "openai-chat", "openai-compatible"};
constexpr ClineProvider kResponsesProvider{"openai-native", "Tollvane Responses", "openai-responses", "openai"};

}  // namespace

bool clineResponsesModelUsesChatBridge(const Model& model) {
  if (!hasEndpointType(model, "openai-response")) return false;
  std::string_view id = model.ID;
  if (auto slash = id.rfind('/'); slash != std::string_view::npos) id = id.substr(slash + 1);
  return base::toLowerASCII(base::trimSpaceASCII(id)).rfind("gpt-", 0) == 0;
}

std::string clineTimestamp(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = buf;
  long off = tm.tm_gmtoff;
  if (off == 0) return out + "Z";
  const char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", sign, off / 3600, (off % 3600) / 60);
  return out + buf;
}

base::Result<EnvMap> prepareClineWithModels(const std::string& baseURL, const std::string& relayKey,
                                            const std::vector<Model>& models, const LaunchEnv& launchEnv) {
  auto chosenRes = requiredModelEnv(kClineModelEnv, launchEnv);
  if (!chosenRes) return chosenRes.error();
  const std::string chosen = *chosenRes;

  std::vector<const Model*> chat, responses;
  for (const auto& m : models) {
    if (hasEndpointType(m, "openai") || clineResponsesModelUsesChatBridge(m)) {
      chat.push_back(&m);
    } else if (hasEndpointType(m, "openai-response")) {
      responses.push_back(&m);
    }
  }
  auto contains = [&](const std::vector<const Model*>& group) {
    for (const Model* m : group) {
      if (m->ID == chosen) return true;
    }
    return false;
  };
  const ClineProvider* selected = contains(chat) ? &kChatProvider : contains(responses) ? &kResponsesProvider : nullptr;
  if (!selected) return base::errorf("Cline model %q is absent from the compatible live catalog", {chosen});

  return withPreparedHome("cline", launchEnv, [&](const fs::path& home) -> base::Result<EnvMap> {
    const fs::path settingsDir = home / "settings";
    if (base::Error e = base::ensureDir(settingsDir, 0700)) {
      return base::errorf("create Cline settings directory: %w", {e});
    }

    const std::string endpoint = joinBase(baseURL, "/v1");
    const std::string updatedAt = clineTimestamp(std::chrono::system_clock::now());

    base::ojson catalogProviders = base::ojson::object();
    base::ojson settingsProviders = base::ojson::object();
    const std::pair<const ClineProvider*, const std::vector<const Model*>*> groups[] = {
        {&kChatProvider, &chat}, {&kResponsesProvider, &responses}};
    for (const auto& [provider, group] : groups) {
      if (group->empty()) continue;
      const std::string defaultModel = provider == selected ? chosen : group->front()->ID;

      base::ojson profile = base::ojson::object();
      profile["provider"] = provider->id;
      profile["apiKey"] = relayKey;
      profile["model"] = defaultModel;
      profile["baseUrl"] = endpoint;
      base::ojson settingsEntry = base::ojson::object();
      settingsEntry["settings"] = std::move(profile);
      settingsEntry["updatedAt"] = updatedAt;
      settingsEntry["tokenSource"] = "manual";
      settingsProviders[provider->id] = std::move(settingsEntry);

      base::ojson ids = base::ojson::array();
      std::map<std::string, std::string> names;  // model id -> name, byte order
      for (const Model* m : *group) {
        ids.push_back(m->ID);
        names[m->ID] = displayNameOrID(*m);
      }
      auto idsJSON = encodeText(base::goSprintf("encode Cline %s picker catalog", {provider->id}),
                                [&] { return base::goMarshal(ids); });
      if (!idsJSON) return idsJSON.error();
      base::ojson info = base::ojson::object();
      info["name"] = provider->name;
      info["baseUrl"] = endpoint;
      info["defaultModelId"] = defaultModel;
      info["protocol"] = provider->protocol;
      info["client"] = provider->client;
      info["capabilities"] = base::ojson::array({"tools"});
      info["modelsSourceUrl"] = "data:application/json;base64," + base::base64Encode(*idsJSON);
      base::ojson modelMap = base::ojson::object();
      for (const auto& [id, name] : names) {
        base::ojson entry = base::ojson::object();
        entry["id"] = id;
        entry["name"] = name;
        modelMap[id] = std::move(entry);
      }
      base::ojson catalogEntry = base::ojson::object();
      catalogEntry["provider"] = std::move(info);
      catalogEntry["models"] = std::move(modelMap);
      catalogProviders[provider->id] = std::move(catalogEntry);
    }

    base::ojson catalog = base::ojson::object();
    catalog["version"] = 1;
    catalog["providers"] = std::move(catalogProviders);
    base::ojson settings = base::ojson::object();
    settings["version"] = 1;
    settings["lastUsedProvider"] = selected->id;
    settings["providers"] = std::move(settingsProviders);

    auto catalogText = encodeText("encode Cline model catalog", [&] { return base::goMarshal(catalog); });
    if (!catalogText) return catalogText.error();
    auto settingsText = encodeText("encode Cline provider settings", [&] { return base::goMarshal(settings); });
    if (!settingsText) return settingsText.error();
    if (base::Error e = writeFileAtomic(settingsDir / "models.json", *catalogText, 0600)) return e;
    const fs::path providersPath = settingsDir / "providers.json";
    if (base::Error e = writeFileAtomic(providersPath, *settingsText, 0600)) return e;

    return EnvMap{
        {"CLINE_DATA_DIR", home.string()},
        {"CLINE_PROVIDER_SETTINGS_PATH", providersPath.string()},
        {"CLINE_SESSION_BACKEND_MODE", "local"},
    };
  });
}

}  // namespace tollvane::tools
