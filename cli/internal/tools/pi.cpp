/*
 * Builds the JSON that points Pi at the relay, either in a prepared home for one launch or merged
 * into the user's own agent folder. Both entry points take the provider entry from piProviderNode,
 * so the two catalogs agree. The per-launch path writes models.json and settings.json into the
 * home and returns the variable that redirects Pi there. The Pi Web path loads the existing
 * document, replaces one provider in it, writes the whole back and returns no variables. A failed
 * step returns its error before the next file is written.
 */
#include "cli/internal/tools/pi.h"

#include <system_error>

#include "base/fs.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "base/platform/process.h"
#include "base/platform/system.h"
#include "base/strings.h"
#include "cli/internal/tools/hooks.h"
#include "cli/internal/tools/reasoning.h"
#include "cli/internal/tools/writer_support.h"
#include "cli/internal/tools/writers.h"

namespace tollvane::tools {

namespace fs = std::filesystem;

namespace {

// Serves as the key under providers and as defaultProvider in the settings. The two must stay the
// same string, or the default names a provider that models.json does not define.
constexpr const char* kPiProviderID = "tollvane";

// The order decides: a model listing both endpoint types gets openai-completions, and so does one
// listing neither. The catalogue's type "openai-response" is singular while the API name written
// for Pi is plural.
std::string piModelAPI(const Model& m) {
  if (hasEndpointType(m, "openai")) return "openai-completions";
  if (hasEndpointType(m, "openai-response")) return "openai-responses";
  return "openai-completions";
}

// Compact (or indented) JSON with sorted keys; a failure reads "<context>: …".
base::Result<std::string> encodeSorted(const std::string& context, const nlohmann::json& doc,
                                       std::string_view indent = {}) {
  return encodeText(context, [&] { return base::goMarshal(sortedJSON(doc), indent); });
}

}  // namespace

fs::path piUserAgentDir(const LaunchEnv& launchEnv) {
  fs::path dir;
  if (std::string v(launchEnv.trimmed(kPiAgentDirEnv)); !v.empty()) {
    dir = v;
  } else {
    const fs::path home = platform::homeDirFrom(launchEnv.get("HOME"));
    if (home.empty()) return {};
    dir = home / ".pi" / "agent";
  }
  std::error_code ec;
  // A relative value is resolved against this process's current directory. Nothing here needs the
  // folder to exist.
  fs::path abs = fs::absolute(dir, ec);
  if (ec) return {};
  abs = abs.lexically_normal();
  // Normalising keeps a trailing separator as an empty filename. The has_relative_path test spares
  // a bare root such as "/", which has no filename either and must not be cut.
  if (!abs.has_filename() && abs.has_relative_path()) abs = abs.parent_path();  // "a/b/" -> "a/b"
  return abs;
}

nlohmann::json piProviderNode(const std::string& baseURL, const std::vector<Model>& models) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& m : models) {
    nlohmann::json entry = {
        {"api", piModelAPI(m)},
        {"id", m.ID},
        {"name", m.DisplayName.empty() ? m.ID : m.DisplayName},
    };
    if (m.SupportsThinking) entry["reasoning"] = true;
    // A limit of zero or less leaves the key out, so that the file never states a limit of 0.
    if (m.ContextWindow > 0) entry["contextWindow"] = m.ContextWindow;
    if (m.MaxOutput > 0) entry["maxTokens"] = m.MaxOutput;
    list.push_back(std::move(entry));
  }
  return {
      {"baseUrl", joinBase(baseURL, "/v1")},
      {"apiKey", "$TOLLVANE_RELAY_KEY"},
      {"models", std::move(list)},
  };
}

base::Result<nlohmann::json> loadPiModelsConfig(const fs::path& path) {
  const std::string p = path.string();
  std::error_code ec;
  // symlink_status looks at the entry itself, so a link is refused below even when its target is
  // an ordinary file. A missing path passes both tests and ends as an empty object at the read.
  const fs::file_status st = fs::symlink_status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return base::errorf("inspect Pi models config %s: %w", {p, base::Error::New(ec.message())});
  }
  if (fs::exists(st) && !fs::is_regular_file(st)) {
    // A link could point the rewrite at a file the user never meant to share.
    return base::errorf("refuse unsafe Pi models config path %s", {p});
  }
  auto text = base::readFile(path);
  if (!text) {
    if (base::is(text.error(), base::ErrNotExist)) return nlohmann::json::object();
    return base::errorf("read Pi models config %s: %w", {p, text.error()});
  }
  if (base::trimSpaceASCII(*text).empty()) return nlohmann::json::object();
  nlohmann::json doc = nlohmann::json::parse(*text, nullptr, false);
  if (doc.is_discarded()) return base::errorf("parse Pi models config %s: %w", {p, base::Error::New("invalid JSON")});
  if (doc.is_null()) return base::errorf("Pi models config %s must be a JSON object", {p});
  if (!doc.is_object()) {
    return base::errorf("parse Pi models config %s: %w",
                        {p, base::Error::New(std::string("cannot read a JSON ") + doc.type_name() + " as an object")});
  }
  return doc;
}

base::Result<EnvMap> preparePiWithModels(const std::string& baseURL, const std::string& /*relayKey*/,
                                         const std::vector<Model>& models, const LaunchEnv& launchEnv) {
  // Checked before withPreparedHome, so a launch without a chosen model is refused before a home
  // is prepared.
  auto chosen = requiredModelEnv(kPiModelEnv, launchEnv);
  if (!chosen) return chosen.error();
  return withPreparedHome("pi", launchEnv, [&](const fs::path& home) -> base::Result<EnvMap> {
    // The doubled braces matter: nlohmann::json reads a list of pairs that start with strings as
    // an object, while a lone pair would become a two-element array.
    nlohmann::json modelsDoc = {{"providers", {{kPiProviderID, piProviderNode(baseURL, models)}}}};
    auto modelsText = encodeSorted("encode Pi model catalog", modelsDoc);
    if (!modelsText) return modelsText.error();
    if (base::Error e = writeFileAtomic(home / "models.json", *modelsText, 0600)) return e;

    nlohmann::json settings = {{"defaultProvider", kPiProviderID}, {"defaultModel", *chosen}};
    if (std::string level = selectedReasoningLevel(launchEnv); !level.empty()) settings["defaultThinkingLevel"] = level;
    // The variable returned below moves Pi away from the user's agent folder, so the user's own
    // resource folders are named here by absolute path. One that is missing or cannot be inspected
    // is left out without failing the launch.
    if (const fs::path agentDir = piUserAgentDir(launchEnv); !agentDir.empty()) {
      for (const char* name : {"extensions", "skills", "prompts", "themes"}) {
        std::error_code ec;
        const fs::path dir = agentDir / name;
        if (fs::is_directory(dir, ec)) settings[name] = nlohmann::json::array({dir.string()});
      }
    }
    auto settingsText = encodeSorted("encode Pi settings", settings);
    if (!settingsText) return settingsText.error();
    if (base::Error e = writeFileAtomic(home / "settings.json", *settingsText, 0600)) return e;

    return EnvMap{{kPiAgentDirEnv, home.string()}};
  });
}

base::Result<EnvMap> preparePiWebWithModels(const std::string& baseURL, const std::string& /*relayKey*/,
                                            const std::vector<Model>& models, const LaunchEnv& launchEnv) {
  const fs::path dir = piUserAgentDir(launchEnv);
  if (dir.empty()) return base::Error::New("resolve Pi agent directory");
  if (base::Error e = base::ensureDir(dir, 0700)) return base::errorf("create Pi agent directory: %w", {e});
  const fs::path path = dir / "models.json";
  auto doc = loadPiModelsConfig(path);
  if (!doc) return doc.error();

  // operator[] inserts null for a missing key, so a missing "providers" and an explicit null both
  // become an empty object. The reference points into doc, so edits made through it land in the
  // text encoded below.
  nlohmann::json& providers = (*doc)["providers"];
  if (providers.is_null()) {
    providers = nlohmann::json::object();
  } else if (!providers.is_object()) {
    return base::errorf("Pi models config %s: providers must be a JSON object", {path.string()});
  }
  // Replaces the whole entry, so models no longer offered disappear from it. Given
  // {"providers":{"mine":{}}}, "mine" is kept and "tollvane" is added beside it.
  providers[kPiProviderID] = piProviderNode(baseURL, models);

  auto text = encodeSorted("encode Pi models config", *doc, "  ");
  if (!text) return text.error();
  if (base::Error e = writeFileAtomic(path, *text, 0600)) return e;
  return EnvMap{};
}

}  // namespace tollvane::tools
