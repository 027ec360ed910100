// Claude Code's model-family variables: for each family the newest model the
// relay offers, with a readable name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/internal/tools/tool.h"

namespace tollvane::tools {

struct claudeFamily {
  std::string modelEnv;
  std::string nameEnv;
};

struct claudeVersion {
  std::vector<long long> segments;
  long long build = 0;  // eight-digit date stamp, 0 when none
};

struct claudeParsedID {
  std::string family;
  std::string id;  // trimmed, case kept
  claudeVersion version;
};

// Family table in a fixed order: opus, sonnet, haiku, fable.
const std::vector<std::pair<std::string, claudeFamily>>& claudeFamilies();

std::optional<claudeParsedID> parseClaudeModelID(const std::string& id);
std::optional<long long> claudeBuildStamp(const std::string& s);
int compareClaudeVersions(const claudeVersion& a, const claudeVersion& b);
std::string claudeFamilyDisplayName(const std::string& family, const claudeVersion& v);
EnvMap claudeFamilyDefaultEnv(const std::vector<Model>& models);

}  // namespace tollvane::tools
