// Grok runs with a home of the client's own (grok-home, named by GROK_HOME):
// before each launch its config.toml is checked for per-model overrides of
// the launch's models, made to select API-key sign-in, and Grok's cached
// OAuth sign-in is deleted.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "base/result.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::tools {

namespace fs = std::filesystem;

base::Result<EnvMap> prepareGrok(const std::string& baseURL, const std::string& relayKey, const LaunchEnv& launchEnv);
base::Result<EnvMap> prepareGrokWithModels(const std::string& baseURL, const std::string& relayKey,
                                           const std::vector<Model>& models, const LaunchEnv& launchEnv);

base::Error rejectGrokModelOverrides(const fs::path& home, const std::vector<Model>& models);
base::Error forceGrokAPIKeyAuth(const fs::path& home);

// A whole TOML document as the client writes it back: plain keys before
// tables, keys in byte order, basic strings, and every nesting level below a
// top-level table indented by two spaces.
std::string encodeTOMLIndented(const toml::table& doc);

}  // namespace tollvane::tools
