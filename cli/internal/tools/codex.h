// Codex configuration: config.toml (relay or transparent provider, launch
// model catalogue, preserved user defaults, tmux instructions), a placeholder
// auth.json and models.json. History lives in the persistent codex-home; a
// launch with a model catalogue runs from a per-launch profile copy.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::tools {

namespace fs = std::filesystem;

// Root-level defaults of a Codex config.toml that survive regeneration.
struct codexUserDefaults {
  std::string Model;                 // model
  std::string ModelReasoningEffort;  // model_reasoning_effort
};

// Hooks of the codex row (declared in hooks.h as well).
base::Result<EnvMap> prepareCodex(const std::string& baseURL, const std::string& relayKey, const LaunchEnv& launchEnv);
base::Result<EnvMap> prepareCodexWithModels(const std::string& baseURL, const std::string& relayKey,
                                            const std::vector<Model>& models, const std::string& bootModel,
                                            const LaunchEnv& launchEnv);
base::Result<EnvMap> prepareCodexTransparent(const LaunchEnv& launchEnv);
base::Result<EnvMap> prepareCodexTransparentWithModels(const std::vector<Model>& models, const std::string& bootModel,
                                                       const LaunchEnv& launchEnv);

// Links a prepared Codex home holding a finished configuration to the
// persistent home (profile copy + record) and gives the overlay. Removes the
// prepared home on failure.
base::Result<EnvMap> preparedCodexHomeEnv(const fs::path& preparedHome, const config::Store& store);

base::Error writeCodexAuthJSON(const fs::path& home, const std::string& credential);
// Path of the written models.json, or "" without launch models. The models'
// metadata is Codex's bundled one, asked through the launch's probe.
base::Result<std::string> writeCodexModelCatalog(const fs::path& home, const std::vector<Model>& models,
                                                 const LaunchEnv& launchEnv);
base::Error writeCodexConfigTOMLWithCatalog(const fs::path& home, const std::string& baseURL,
                                            const std::string& catalogPath, const std::string& bootModel,
                                            const LaunchEnv& launchEnv);
base::Error writeCodexOfficialConfigTOMLWithCatalog(const fs::path& home, const std::string& catalogPath,
                                                    const std::string& bootModel, const LaunchEnv& launchEnv);
// "developer_instructions = ...\n" inside a tmux-mode launch, else "".
std::string codexTmuxInstructionsConfig(const LaunchEnv& launchEnv);
base::Result<codexUserDefaults> readCodexUserDefaults(const fs::path& home);
base::Error inheritPersistentCodexReasoningEffort(codexUserDefaults& defaults, const fs::path& home,
                                                  const std::string& catalogPath, const config::Store& store);
base::Result<std::string> encodeCodexUserDefaults(const std::string& model, const std::string& effort);

}  // namespace tollvane::tools
