/*
 * Builds a copy of the system-wide Gemini settings with the sign-in type forced to an API key, and
 * points the tool at that copy through an environment variable. The source file is located, parsed
 * into one JSON document and edited in place through pointers into it, then written whole under
 * the client's config folder. Settings other than the sign-in type are therefore carried over. An
 * unreadable or malformed source ends the preparation before the copy is written.
 */
#include "cli/internal/tools/gemini.h"

#include "base/fs.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "base/platform/os.h"
#include "base/platform/process.h"
#include "cli/internal/tools/envmerge.h"
#include "cli/internal/tools/hooks.h"
#include "cli/internal/tools/writer_support.h"
#include "cli/internal/tools/writers.h"
#include "sdk/config/config.h"

namespace tollvane::tools {

// The override variable wins on every platform, and an empty value counts as unset. The platform
// is a parameter, so both branches can be run on one system.
fs::path geminiSystemSettingsPathFor(bool windows, const EnvReader& env) {
  if (auto p = env(kGeminiSystemSettingsEnv); p && !p->empty()) return fs::path(*p);
  if (!windows) return fs::path("/etc/gemini-cli/settings.json");
  if (auto pd = env("ProgramData"); pd && !pd->empty()) {
    std::string dir = *pd;
    // back() needs the non-empty check above. "D:\Data" and "D:\Data\" both give
    // "D:\Data\gemini-cli\settings.json".
    if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
    return fs::path(dir + "gemini-cli\\settings.json");
  }
  return fs::path("C:\\ProgramData\\gemini-cli\\settings.json");
}

fs::path geminiSystemSettingsPath(const LaunchEnv& launchEnv) {
  const bool windows = platform::isWindows(platform::currentOS());
  return geminiSystemSettingsPathFor(windows, [&launchEnv](const std::string& name) { return launchEnv.get(name); });
}

base::Result<nlohmann::json> loadGeminiSystemSettings(const fs::path& path) {
  auto text = base::readFile(path);
  if (!text) {
    // Having no system settings is normal and starts from an empty object; other read errors stop
    // here, so existing settings are not silently dropped.
    if (base::is(text.error(), base::ErrNotExist)) return nlohmann::json::object();
    return base::errorf("read Gemini system settings %s: %w", {path.string(), text.error()});
  }
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(*text);
  } catch (const nlohmann::json::exception& e) {
    return base::errorf("parse Gemini system settings %s: %w", {path.string(), base::Error::New(e.what())});
  }
  if (doc.is_null()) return nlohmann::json::object();
  if (!doc.is_object()) {
    return base::errorf("parse Gemini system settings %s: %w",
                        {path.string(), base::Error::New("settings must be a JSON object")});
  }
  return doc;
}

// Gives a pointer into obj, which must outlive it. A missing or null field becomes an empty
// object, while a value of another type is an error and is not overwritten.
base::Result<nlohmann::json*> objectField(nlohmann::json& obj, const std::string& key) {
  auto it = obj.find(key);
  if (it != obj.end() && it->is_object()) return &*it;
  if (it != obj.end() && !it->is_null()) {
    return base::Error::New(base::goSprintf("Gemini system setting %q must be an object", {key}));
  }
  obj[key] = nlohmann::json::object();
  return &obj[key];
}

base::Result<EnvMap> prepareGemini(const std::string& /*baseURL*/, const std::string& /*relayKey*/,
                                   const LaunchEnv& launchEnv) {
  auto settings = loadGeminiSystemSettings(geminiSystemSettingsPath(launchEnv));
  if (!settings) return settings.error();
  auto security = objectField(*settings, "security");
  if (!security) return security.error();
  auto auth = objectField(**security, "auth");
  if (!auth) return auth.error();
  (**auth)["selectedType"] = "gemini-api-key";

  // Both pointers led into *settings, so the document marshalled here already holds the new
  // sign-in type.
  auto text = encodeText("marshal Gemini system settings overlay",
                         [&] { return base::goMarshal(sortedJSON(*settings), "  "); });
  if (!text) return text.error();
  auto dir = launchEnv.config().Dir();
  if (!dir) return base::errorf("resolve tollvane config dir: %w", {dir.error()});
  // The path is fixed, not per launch: a later launch with the same config folder replaces the
  // file.
  fs::path geminiDir = *dir / "gemini";
  if (auto err = base::ensureDir(geminiDir, 0700)) return base::errorf("create Gemini config directory: %w", {err});
  fs::path overlay = geminiDir / "system-settings.json";
  if (auto err = writeFileAtomic(overlay, *text + "\n", 0600)) return err;
  return EnvMap{{kGeminiSystemSettingsEnv, overlay.string()}};
}

}  // namespace tollvane::tools
