/*
 * Looks for settings that would outrank a launch's model list, then writes that list as a Qwen
 * settings file. With models, the administrator's file is checked first and the workspace's
 * second, before the home is set up; without models both checks are skipped. An inspected file is
 * read, has its comments blanked and is parsed. A missing file raises no objection, while an
 * unreadable or malformed one stops the launch.
 */
#include "cli/internal/tools/qwen.h"

#include <system_error>

#include "base/fs.h"
#include "base/gofmt.h"
#include "base/platform/os.h"
#include "base/platform/process.h"
#include "cli/internal/tools/envmerge.h"
#include "cli/internal/tools/hooks.h"
#include "cli/internal/tools/writer_support.h"
#include "cli/internal/tools/writers.h"

namespace tollvane::tools {

namespace fs = std::filesystem;

std::string qwenSystemSettingsPath(const std::optional<std::string>& envValue, QwenOS os) {
  if (envValue && !envValue->empty()) return *envValue;
  switch (os) {
    case QwenOS::Windows: return "C:\\ProgramData\\qwen-code\\settings.json";
    case QwenOS::MacOS: return "/Library/Application Support/QwenCode/settings.json";
    // Linux leaves the switch, so the final return also covers a value outside the enum.
    case QwenOS::Linux: break;
  }
  return "/etc/qwen-code/settings.json";
}

base::Result<std::string> stripJSONComments(std::string_view data) {
  std::string out(data);
  const std::size_t n = out.size();
  bool inString = false, escaped = false;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = out[i];
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '"') {
        inString = false;
      } else if (c == '\\') {
        escaped = true;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
      continue;
    }
    if (c != '/' || i + 1 >= n) continue;
    if (out[i + 1] == '*') {
      out[i] = out[i + 1] = ' ';
      std::size_t j = i + 2;
      for (; j + 1 < n; ++j) {
        if (out[j] == '*' && out[j + 1] == '/') break;
        if (out[j] != '\r' && out[j] != '\n') out[j] = ' ';
      }
      // A closer in the last two characters gives j = n - 2 and passes; any larger j means that
      // the text ran out first.
      if (j + 1 >= n) return base::Error::New("unterminated block comment");
      out[j] = out[j + 1] = ' ';
      i = j + 1;
    } else if (out[i + 1] == '/') {
      std::size_t j = i;
      for (; j < n && out[j] != '\r' && out[j] != '\n'; ++j) out[j] = ' ';
      // j has moved past both slashes by now, so j - 1 cannot wrap below zero.
      i = j - 1;  // the line break itself is looked at (and kept) next
    }
  }
  return out;
}

namespace {

constexpr const char* kOpenAIEnvKey = "OPENAI_API_KEY";

// A system that is neither Windows nor darwin uses the Linux path.
QwenOS currentQwenOS() {
  const std::string_view os = platform::currentOS();
  if (platform::isWindows(os)) return QwenOS::Windows;
  if (os == "darwin") return QwenOS::MacOS;
  return QwenOS::Linux;
}

// One inspected settings file: the whole object, or no value when the file
// does not exist.
base::Result<std::optional<nlohmann::json>> readQwenSettings(const std::string& scope, const fs::path& path) {
  auto text = base::readFile(path);
  if (!text) {
    if (base::is(text.error(), base::ErrNotExist)) return std::optional<nlohmann::json>{};
    return base::errorf("read Qwen %s settings %s: %w", {scope, path.string(), text.error()});
  }
  auto parseError = [&](const base::Error& cause) {
    return base::errorf("parse Qwen %s settings %s: %w", {scope, path.string(), cause});
  };
  auto stripped = stripJSONComments(*text);
  if (!stripped) return parseError(stripped.error());
  // Duplicate keys are accepted (the last one counts), as the tool itself does.
  nlohmann::json doc = nlohmann::json::parse(*stripped, nullptr, false);
  // A blank file lands here too, since empty text is not valid JSON; only a missing file counts as
  // having no settings.
  if (doc.is_discarded()) return parseError(base::Error::New("invalid JSON"));
  if (!doc.is_object()) return parseError(base::Error::New("settings are not a JSON object"));
  return std::optional<nlohmann::json>(std::move(doc));
}

base::Error checkQwenSettings(const std::string& scope, const fs::path& path, bool administrator) {
  auto doc = readQwenSettings(scope, path);
  if (!doc) return doc.error();
  if (!doc->has_value()) return {};
  // The first star unwraps the Result, the second the optional. obj and the node pointer below
  // point into doc, which must outlive them.
  const nlohmann::json& obj = **doc;
  // Just the presence of the key counts, so an empty or null "openai" entry is refused as well.
  if (auto mp = obj.find("modelProviders"); mp != obj.end() && mp->is_object() && mp->contains("openai")) {
    return base::errorf(
        "Qwen %s settings %s define modelProviders.openai and would override Tollvane's live catalog; "
        "remove that entry or launch from a workspace without the override",
        {scope, path.string()});
  }
  if (!administrator) return {};
  // Walks down security.auth.enforcedType one object at a time; a missing step means that nothing
  // is enforced. With {"security":{"auth":{"enforcedType":"other"}}} the launch is refused naming
  // "other", while "openai" or an empty string passes.
  const nlohmann::json* node = &obj;
  for (const char* key : {"security", "auth", "enforcedType"}) {
    if (!node->is_object()) return {};
    auto it = node->find(key);
    if (it == node->end()) return {};
    node = &*it;
  }
  if (!node->is_string()) return {};
  const auto enforced = node->get<std::string>();
  if (!enforced.empty() && enforced != "openai") {
    return base::errorf("Qwen administrator policy enforces auth type %q; Tollvane qwen-code requires openai",
                        {enforced});
  }
  return {};
}

}  // namespace

base::Error validateQwenModelProviderPrecedenceAt(const fs::path& systemPath, const fs::path& workspacePath) {
  // The administrator's file comes first, so its error is the one shown when both files object.
  if (base::Error e = checkQwenSettings("administrator system", systemPath, true)) return e;
  if (!workspacePath.empty()) {
    if (base::Error e = checkQwenSettings("workspace", workspacePath, false)) return e;
  }
  return {};
}

base::Error validateQwenModelProviderPrecedence(const LaunchEnv& launchEnv) {
  const fs::path systemPath = qwenSystemSettingsPath(launchEnv.get(kQwenSystemSettingsEnv), currentQwenOS());
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  // The condition groups as (ec || cwd.empty()). Without a current directory the path stays empty,
  // which skips the workspace check.
  const fs::path workspacePath = ec || cwd.empty() ? fs::path() : cwd / ".qwen" / "settings.json";
  return validateQwenModelProviderPrecedenceAt(systemPath, workspacePath);
}

std::vector<QwenModelEntry> qwenModelEntries(const std::string& baseURL, const std::vector<Model>& models) {
  const std::string endpoint = joinBase(baseURL, "/v1");
  std::vector<QwenModelEntry> out;
  out.reserve(models.size());
  // The entry carries the name of the key's variable, not the key. The model's ID doubles as its
  // display name.
  for (const auto& m : models) out.push_back({m.ID, m.ID, kOpenAIEnvKey, endpoint});
  return out;
}

base::Error writeQwenModelCatalog(const fs::path& home, const std::string& baseURL, const std::vector<Model>& models) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& e : qwenModelEntries(baseURL, models)) {
    list.push_back({{"id", e.id}, {"name", e.name}, {"envKey", e.envKey}, {"baseUrl", e.baseUrl}});
  }
  nlohmann::json doc = {{"modelProviders", {{"openai", std::move(list)}}}};
  auto text = encodeText("encode Qwen settings", [&] { return base::goMarshal(sortedJSON(doc), "  "); });
  if (!text) return text.error();
  return writeFileAtomic(home / "settings.json", *text + "\n", 0600);
}

base::Result<EnvMap> prepareQwenCodeWithModels(const std::string& baseURL, const std::string& /*relayKey*/,
                                               const std::vector<Model>& models, const LaunchEnv& launchEnv) {
  const bool withModels = !models.empty();
  if (withModels) {
    if (base::Error e = validateQwenModelProviderPrecedence(launchEnv)) return e;
  }
  // The callback captures baseURL and models by reference, so it has to run before this function
  // returns.
  return preparePersistentOrPreparedHome(
      "qwen", "qwen-home", kQwenHomeEnv, withModels, launchEnv,
      [&](const fs::path& home) { return writeQwenModelCatalog(home, baseURL, models); });
}

base::Result<EnvMap> prepareQwenCode(const std::string& baseURL, const std::string& relayKey,
                                     const LaunchEnv& launchEnv) {
  return prepareQwenCodeWithModels(baseURL, relayKey, {}, launchEnv);
}

}  // namespace tollvane::tools
