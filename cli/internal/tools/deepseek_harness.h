// DeepSeek Harness keeps its configuration in the user's own home folder
// (DSH_HOME, else ~/.dsh). A launch merges the relay provider into
// settings.yaml and the relay key into .credentials.yaml, changing only the
// lines of those entries so the user's comments, order and styles survive;
// sign-out and uninstall take the key out again with the scrub.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/internal/tools/tool.h"
#include "cli/internal/tools/yaml_edit.h"

namespace tollvane::tools {

namespace fs = std::filesystem;

inline constexpr const char* kDeepSeekHarnessKeyName = "TOLLVANE_API_KEY";

base::Result<EnvMap> prepareDeepSeekHarnessWithModels(const std::string& baseURL, const std::string& relayKey,
                                                      const std::vector<Model>& models, const LaunchEnv& launchEnv);

// The absolute home folder.
base::Result<fs::path> deepSeekHarnessHome(const LaunchEnv& launchEnv);

// The `tollvane` provider entry for the accepted models.
yamledit::Value deepSeekHarnessProviderNode(const std::string& baseURL, const std::vector<Model>& accepted);

// A user's YAML file as loaded: its text and root mapping (an empty mapping
// and empty text when the file does not exist). Links and anything but a
// regular file are refused.
struct YAMLMappingFile {
  fs::path path;
  std::string text;
  yamledit::Node root;
};
base::Result<YAMLMappingFile> loadYAMLMapping(const fs::path& path);

// Sets the value at `path` (keys from the root) in the loaded file and gives
// the new text, in which only the lines of that entry changed. A value on the
// way that is not a mapping fails with "<keys> must be a YAML mapping"; an
// entry that cannot be changed by lines fails with
// "edit DeepSeek Harness config <path>: …".
base::Result<std::string> ensureYAMLMapPath(const YAMLMappingFile& file, const std::vector<std::string>& path,
                                            const yamledit::Value& value);

// Writes the text atomically with owner-only permissions; refuses an empty text.
base::Error writeYAMLPrivate(const fs::path& path, const std::string& text);

// Takes the relay key out of .credentials.yaml (deleting the file when
// nothing else is left in it). A missing file or key is success. Called by
// sign-out and uninstall.
base::Error ScrubDeepSeekHarnessCredential(const LaunchEnv& launchEnv);

}  // namespace tollvane::tools
