// Hermes Agent runs with HERMES_HOME pointing at a home of the client's own
// (persistent hermes-home, or a per-launch prepared home when the launch has
// a model catalogue) whose config.yaml is regenerated on every launch. The
// last boot model is remembered in hermes-last-model.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::tools {

namespace fs = std::filesystem;

inline constexpr const char* kHermesModelEnv = "TOLLVANE_HERMES_MODEL";

base::Result<EnvMap> prepareHermes(const std::string& baseURL, const std::string& relayKey, const LaunchEnv& launchEnv);
base::Result<EnvMap> prepareHermesWithModels(const std::string& baseURL, const std::string& relayKey,
                                             const std::vector<Model>& models, const LaunchEnv& launchEnv);
// An empty home means the persistent hermes-home.
base::Result<EnvMap> prepareHermesInHome(const std::string& baseURL, const std::string& relayKey, const fs::path& home,
                                         const LaunchEnv& launchEnv);
base::Error writeHermesConfigYAML(const fs::path& home, const std::string& baseURL, const std::string& relayKey,
                                  const LaunchEnv& launchEnv);

// YAML double-quoted scalar: \\ \" \n \r \t escaped, all else kept.
std::string yamlDoubleQuote(std::string_view text);
// Undoes yamlDoubleQuote on the text between the quotes.
std::string yamlUnquoteInner(std::string_view text);

// The last boot model (hermes-last-model, else the persistent config.yaml's
// first default: line), or "".
std::string LastHermesModel(const config::Store& store);

}  // namespace tollvane::tools
