// Qwen Code reads its user settings from QWEN_HOME. A launch with launch
// models gets a per-launch home whose settings.json lists the relay's models
// under modelProviders.openai, after checking that neither the administrator's
// system settings nor the workspace's .qwen/settings.json would override them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::tools {

inline constexpr const char* kQwenHomeEnv = "QWEN_HOME";
inline constexpr const char* kQwenSystemSettingsEnv = "QWEN_CODE_SYSTEM_SETTINGS_PATH";

// Operating systems whose default administrator settings path differs.
enum class QwenOS { Windows, MacOS, Linux };

// Where Qwen Code looks for the administrator's settings: the variable's
// value exactly as set when it is not empty, else the system's default.
std::string qwenSystemSettingsPath(const std::optional<std::string>& envValue, QwenOS os);

// Blanks // and /* */ comments outside strings, keeping length and line
// structure; "unterminated block comment" when a block comment never ends.
base::Result<std::string> stripJSONComments(std::string_view data);

// Refuses a launch whose administrator or workspace settings define
// modelProviders.openai, or whose administrator settings enforce another
// auth type.
base::Error validateQwenModelProviderPrecedence(const LaunchEnv& launchEnv);
// The same check with the two paths given (an empty workspace path skips it).
base::Error validateQwenModelProviderPrecedenceAt(const std::filesystem::path& systemPath,
                                                  const std::filesystem::path& workspacePath);

struct QwenModelEntry {
  std::string id, name, envKey, baseUrl;
};
std::vector<QwenModelEntry> qwenModelEntries(const std::string& baseURL, const std::vector<Model>& models);

// Writes <home>/settings.json (mode 0600).
base::Error writeQwenModelCatalog(const std::filesystem::path& home, const std::string& baseURL,
                                  const std::vector<Model>& models);

base::Result<EnvMap> prepareQwenCode(const std::string& baseURL, const std::string& relayKey,
                                     const LaunchEnv& launchEnv);
base::Result<EnvMap> prepareQwenCodeWithModels(const std::string& baseURL, const std::string& relayKey,
                                               const std::vector<Model>& models, const LaunchEnv& launchEnv);

}  // namespace tollvane::tools
