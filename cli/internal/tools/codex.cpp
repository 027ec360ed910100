#include "cli/internal/tools/codex.h"

#include <nlohmann/json.hpp>
#include <set>

#include "base/fs.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "base/strings.h"
#include "cli/internal/tools/hooks.h"
#include "cli/internal/tools/reasoning.h"
#include "cli/internal/tools/tmux.h"
#include "cli/internal/tools/toml_read.h"
#include "cli/internal/tools/writer_support.h"
#include "cli/internal/tools/writers.h"

namespace tollvane::tools {

namespace {

constexpr const char* kPersistentConfigLine = "# Tollvane routes Codex through a lifecycle-bound --profile.\n";

fs::path cleanPath(const fs::path& p) {
  fs::path n = p.lexically_normal();
  std::string s = n.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return fs::path(s);
}

// The defaults both config.toml variants write: the user's own model and
// reasoning level, the selected level, the persistent home's level, then the
// boot model.
base::Result<std::string> resolvedDefaultsText(const fs::path& home, const std::string& catalogPath,
                                               const std::string& bootModel, const LaunchEnv& launchEnv) {
  auto defaults = readCodexUserDefaults(home);
  if (!defaults) return defaults.error();
  if (std::string level = selectedReasoningLevel(launchEnv); !level.empty()) {
    defaults->ModelReasoningEffort = level;
  }
  if (auto err = inheritPersistentCodexReasoningEffort(*defaults, home, catalogPath, launchEnv.config())) return err;
  if (defaults->Model.empty()) defaults->Model = bootModel;
  return encodeCodexUserDefaults(defaults->Model, defaults->ModelReasoningEffort);
}

std::string catalogLine(const std::string& catalogPath) {
  if (catalogPath.empty()) return {};
  return "model_catalog_json = " + tomlBasicQuote(catalogPath) + "\n";
}

// Both variants of config.toml: two header lines of their own, the shared
// third, the provider, the tmux, catalogue and default lines, then `tail`.
base::Error writeCodexConfig(const fs::path& home, const std::string& catalogPath, const std::string& bootModel,
                             const std::string& header, const std::string& provider, const std::string& tail,
                             const LaunchEnv& launchEnv) {
  auto defaults = resolvedDefaultsText(home, catalogPath, bootModel, launchEnv);
  if (!defaults) return defaults.error();
  std::string text = header +
                     "# Root-level model and model_reasoning_effort values are preserved.\n"
                     "\n"
                     "model_provider = " +
                     tomlBasicQuote(provider) + "\n";
  text += codexTmuxInstructionsConfig(launchEnv);
  text += catalogLine(catalogPath);
  text += *defaults;
  text += tail;
  return writeFileAtomic(home / "config.toml", text, 0644);
}

using ConfigWriter = std::function<base::Error(const fs::path& home, const std::string& catalogPath)>;

// The shared preparation of both variants.
base::Result<EnvMap> prepareCodexHome(const std::vector<Model>& models, const ConfigWriter& writeConfig,
                                      const LaunchEnv& launchEnv) {
  fs::path home;
  bool prepared = !models.empty();
  if (prepared) {
    auto made = newPreparedHome("codex", launchEnv);
    if (!made) return made.error();
    home = *made;
  } else {
    auto persistent = persistentCodexHome(launchEnv.config());
    if (!persistent) return persistent.error();
    home = *persistent;
  }
  if (auto err = base::ensureDir(home, 0700)) {
    if (prepared) removePreparedHomeAfterQuiet(home);
    return base::errorf("create codex-home: %w", {err});
  }
  auto fail = [&](base::Error err) -> base::Result<EnvMap> {
    if (prepared) removePreparedHomeAfterQuiet(home);
    return err;
  };
  if (auto err = writeCodexAuthJSON(home, kTransparentPlaceholderKey)) return fail(err);
  auto catalog = writeCodexModelCatalog(home, models, launchEnv);
  if (!catalog) return fail(catalog.error());
  if (auto err = writeConfig(home, *catalog)) return fail(err);
  if (!prepared) return EnvMap{{"CODEX_HOME", home.string()}};
  return preparedCodexHomeEnv(home, launchEnv.config());
}

}  // namespace

std::string codexTmuxInstructionsConfig(const LaunchEnv& launchEnv) {
  std::string text = TmuxAgentInstructions(launchEnv);
  if (text.empty()) return {};
  return "developer_instructions = " + tomlBasicQuote(text) + "\n";
}

base::Result<std::string> encodeCodexUserDefaults(const std::string& model, const std::string& effort) {
  std::string out;
  if (!model.empty()) out += "model = " + tomlBasicQuote(model) + "\n";
  if (!effort.empty()) out += "model_reasoning_effort = " + tomlBasicQuote(effort) + "\n";
  return out;
}

base::Result<codexUserDefaults> readCodexUserDefaults(const fs::path& home) {
  auto text = base::readFile(home / "config.toml");
  if (!text) {
    if (base::is(text.error(), base::ErrNotExist)) return codexUserDefaults{};
    return base::errorf("read existing Codex config: %w", {text.error()});
  }
  auto parsed = parseTOML(*text);
  if (!parsed) return base::errorf("parse existing Codex config: %w", {parsed.error()});
  const toml::table& doc = *parsed;
  codexUserDefaults d;
  auto take = [&](const char* key, std::string& into) -> base::Error {
    const toml::node* n = doc.get(key);
    if (!n) return {};
    if (auto s = n->value<std::string>(); s && n->is_string()) {
      into = *s;
      return {};
    }
    return base::Error::New(std::string("toml: ") + key + " must be a string");
  };
  if (auto err = take("model", d.Model)) return base::errorf("parse existing Codex config: %w", {err});
  if (auto err = take("model_reasoning_effort", d.ModelReasoningEffort)) {
    return base::errorf("parse existing Codex config: %w", {err});
  }
  return d;
}

base::Error inheritPersistentCodexReasoningEffort(codexUserDefaults& defaults, const fs::path& home,
                                                  const std::string& catalogPath, const config::Store& store) {
  if (!defaults.ModelReasoningEffort.empty() || catalogPath.empty()) return {};
  auto persistent = persistentCodexHome(store);
  if (!persistent) return persistent.error();
  if (cleanPath(*persistent) == cleanPath(home)) return {};
  auto inherited = readCodexUserDefaults(*persistent);
  if (!inherited) return inherited.error();
  defaults.ModelReasoningEffort = inherited->ModelReasoningEffort;
  return {};
}

base::Error writeCodexAuthJSON(const fs::path& home, const std::string& credential) {
  base::ojson doc = base::ojson::object();
  doc["OPENAI_API_KEY"] = credential;
  doc["auth_mode"] = "apikey";
  doc["tokens"] = nullptr;
  return writeFileAtomic(home / "auth.json", base::goMarshal(doc, "  "), 0600);
}

base::Result<std::string> writeCodexModelCatalog(const fs::path& home, const std::vector<Model>& models,
                                                 const LaunchEnv& launchEnv) {
  if (models.empty()) return std::string();
  auto raw = launchEnv.probes().codexModelMetadata();
  if (!raw) {
    return base::errorf(
        "read bundled Codex model metadata (update Codex CLI if `debug models --bundled` is unavailable): %w",
        {raw.error()});
  }
  // nlohmann::json keeps object keys sorted, which is the order models.json needs.
  nlohmann::json meta;
  try {
    meta = nlohmann::json::parse(*raw);
  } catch (const nlohmann::json::exception& e) {
    return base::errorf("parse bundled Codex model metadata: %w", {base::Error::New(e.what())});
  }
  if (!meta.is_object() || !meta.contains("models") || !meta["models"].is_array()) {
    return base::errorf("parse bundled Codex model metadata: %w",
                        {base::Error::New("models must be an array of objects")});
  }
  const nlohmann::json& entries = meta["models"];
  for (const auto& e : entries) {
    if (!e.is_object()) {
      return base::errorf("parse bundled Codex model metadata: %w",
                          {base::Error::New("models must be an array of objects")});
    }
  }
  if (entries.empty()) {
    return base::errorf("parse bundled Codex model metadata: %w", {base::Error::New("catalog contains no models")});
  }
  std::map<std::string, const nlohmann::json*> bySlug;
  for (const auto& e : entries) {
    auto it = e.find("slug");
    if (it != e.end() && it->is_string() && !it->get<std::string>().empty()) bySlug[it->get<std::string>()] = &e;
  }

  nlohmann::json out = nlohmann::json::array();
  std::set<std::string> seen;
  long long position = 0;
  for (const auto& m : models) {
    ++position;
    if (base::trimSpaceASCII(m.ID).empty() || !seen.insert(m.ID).second) continue;
    auto found = bySlug.find(m.ID);
    nlohmann::json entry = found != bySlug.end() ? *found->second : entries.front();  // deep copy
    entry["slug"] = m.ID;
    entry["display_name"] = m.ID;
    entry["description"] = "Available through Tollvane";
    entry["visibility"] = "list";
    entry["supported_in_api"] = true;
    entry["priority"] = position;
    if (found == bySlug.end()) {
      entry["default_reasoning_level"] = nullptr;
      entry["supported_reasoning_levels"] = nlohmann::json::array();
      entry["additional_speed_tiers"] = nlohmann::json::array();
      entry["service_tiers"] = nlohmann::json::array();
      entry["support_verbosity"] = false;
      entry["default_verbosity"] = nullptr;
      entry["availability_nux"] = nullptr;
      entry["upgrade"] = nullptr;
    }
    out.push_back(std::move(entry));
  }
  if (out.empty()) return base::Error::New("write Codex model catalog: no usable model ids");

  auto text = encodeText("encode Codex model catalog", [&] {
    return base::goMarshal(sortedJSON(nlohmann::json{{"models", out}}), "  ") + "\n";
  });
  if (!text) return text.error();
  fs::path path = home / "models.json";
  if (auto err = writeFileAtomic(path, *text, 0644)) return err;
  return path.string();
}

base::Error writeCodexConfigTOMLWithCatalog(const fs::path& home, const std::string& baseURL,
                                            const std::string& catalogPath, const std::string& bootModel,
                                            const LaunchEnv& launchEnv) {
  return writeCodexConfig(home, catalogPath, bootModel,
                          "# Auto-generated by `tollvane use codex`.\n"
                          "# Tollvane regenerates the provider configuration on every launch.\n",
                          "tollvane",
                          "\n"
                          "[model_providers.tollvane]\n"
                          "name = \"Tollvane\"\n"
                          "base_url = " +
                              tomlBasicQuote(joinBase(baseURL, "/v1")) +
                              "\n"
                              "env_key = \"OPENAI_API_KEY\"\n"
                              "wire_api = \"responses\"\n"
                              "requires_openai_auth = false\n"
                              "http_headers = { \"X-Tollvane-Agent\" = \"codex\" }\n",
                          launchEnv);
}

base::Error writeCodexOfficialConfigTOMLWithCatalog(const fs::path& home, const std::string& catalogPath,
                                                    const std::string& bootModel, const LaunchEnv& launchEnv) {
  return writeCodexConfig(home, catalogPath, bootModel,
                          "# Auto-generated by `tollvane use codex --transparent`.\n"
                          "# Uses Codex's built-in OpenAI provider and official API origin.\n",
                          "openai", "", launchEnv);
}

base::Result<EnvMap> preparedCodexHomeEnv(const fs::path& preparedHome, const config::Store& store) {
  auto fail = [&](base::Error err) -> base::Result<EnvMap> {
    removePreparedHomeAfterQuiet(preparedHome);
    return err;
  };
  auto persistentOr = persistentCodexHome(store);
  if (!persistentOr) return fail(persistentOr.error());
  const fs::path persistent = *persistentOr;
  if (auto err = base::ensureDir(persistent, 0700))
    return fail(base::errorf("create persistent codex home: %w", {err}));
  for (const char* sub : {"sessions", "archived_sessions"}) {
    if (auto err = base::ensureDir(persistent / sub, 0700)) {
      return fail(base::errorf("create persistent Codex %s: %w", {sub, err}));
    }
  }
  if (auto err = writeCodexAuthJSON(persistent, kTransparentPlaceholderKey)) return fail(err);
  if (auto err = writeFileAtomic(persistent / "config.toml", kPersistentConfigLine, 0644)) return fail(err);
  auto profile = base::readFile(preparedHome / "config.toml");
  if (!profile) return fail(base::errorf("read prepared Codex profile: %w", {profile.error()}));

  const std::string profileName = "tollvane-" + cleanPath(preparedHome).filename().string();
  const fs::path copy = persistent / (profileName + ".config.toml");
  // The record goes first, so a clean-up always finds what it has to remove.
  if (auto err = writeFileAtomic(preparedHome / kCodexProfileRecordFile, copy.string(), 0600)) {
    return fail(base::errorf("record prepared Codex profile: %w", {err}));
  }
  if (auto err = writeFileAtomic(copy, *profile, 0600)) {
    return fail(base::errorf("write prepared Codex profile: %w", {err}));
  }
  std::string argv = base::goMarshal(base::ojson::array({"--profile", profileName}));
  return EnvMap{
      {"CODEX_HOME", persistent.string()},
      {kPreparedHomeMarker, preparedHome.string()},
      {kPreparedArgvJSONMarker, argv},
  };
}

base::Result<EnvMap> prepareCodexWithModels(const std::string& baseURL, const std::string& /*relayKey*/,
                                            const std::vector<Model>& models, const std::string& bootModel,
                                            const LaunchEnv& launchEnv) {
  return prepareCodexHome(
      models,
      [&](const fs::path& home, const std::string& catalog) {
        return writeCodexConfigTOMLWithCatalog(home, baseURL, catalog, bootModel, launchEnv);
      },
      launchEnv);
}

base::Result<EnvMap> prepareCodex(const std::string& baseURL, const std::string& relayKey, const LaunchEnv& launchEnv) {
  return prepareCodexWithModels(baseURL, relayKey, {}, "", launchEnv);
}

base::Result<EnvMap> prepareCodexTransparentWithModels(const std::vector<Model>& models, const std::string& bootModel,
                                                       const LaunchEnv& launchEnv) {
  return prepareCodexHome(
      models,
      [&](const fs::path& home, const std::string& catalog) {
        return writeCodexOfficialConfigTOMLWithCatalog(home, catalog, bootModel, launchEnv);
      },
      launchEnv);
}

base::Result<EnvMap> prepareCodexTransparent(const LaunchEnv& launchEnv) {
  return prepareCodexTransparentWithModels({}, "", launchEnv);
}

}  // namespace tollvane::tools
