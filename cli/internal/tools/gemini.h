// Gemini CLI authenticates with the relay key only when its settings select
// the API-key method: a system-settings overlay (the machine's own system
// settings with security.auth.selectedType = "gemini-api-key") is written
// under the client's configuration directory and named by
// GEMINI_CLI_SYSTEM_SETTINGS_PATH. The user's own settings are only read.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::tools {

namespace fs = std::filesystem;

inline constexpr const char* kGeminiSystemSettingsEnv = "GEMINI_CLI_SYSTEM_SETTINGS_PATH";

base::Result<EnvMap> prepareGemini(const std::string& baseURL, const std::string& relayKey, const LaunchEnv& launchEnv);

// Where the machine's Gemini CLI system settings live, per platform:
//
//   platform | GEMINI_CLI_SYSTEM_SETTINGS_PATH set | otherwise
//   ---------+-------------------------------------+-------------------------------------------------
//   Windows  | that path                           | %ProgramData%\gemini-cli\settings.json,
//            |                                     | else C:\ProgramData\gemini-cli\settings.json
//   Linux    | that path                           | /etc/gemini-cli/settings.json
//
// The pure form takes the platform and an environment reader so both rows are
// tested here; geminiSystemSettingsPath reads the launch's.
using EnvReader = std::function<std::optional<std::string>(const std::string&)>;
fs::path geminiSystemSettingsPathFor(bool windows, const EnvReader& env);
fs::path geminiSystemSettingsPath(const LaunchEnv& launchEnv);

// The JSON object of a settings file; a missing file or a file holding only
// null gives an empty object.
base::Result<nlohmann::json> loadGeminiSystemSettings(const fs::path& path);
// The object under `key`, created when missing or null; any other value
// fails with "Gemini system setting %q must be an object".
base::Result<nlohmann::json*> objectField(nlohmann::json& obj, const std::string& key);

}  // namespace tollvane::tools
