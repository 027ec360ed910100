#include "cli/internal/tools/claude.h"

#include <map>

#include "base/strings.h"
#include "cli/internal/tools/hooks.h"
#include "cli/internal/tools/strutil.h"

namespace tollvane::tools {

const std::vector<std::pair<std::string, claudeFamily>>& claudeFamilies() {
  static const std::vector<std::pair<std::string, claudeFamily>> table = {
      {"opus", {"ANTHROPIC_DEFAULT_OPUS_MODEL", "ANTHROPIC_DEFAULT_OPUS_MODEL_NAME"}},
      {"sonnet", {"ANTHROPIC_DEFAULT_SONNET_MODEL", "ANTHROPIC_DEFAULT_SONNET_MODEL_NAME"}},
      {"haiku", {"ANTHROPIC_DEFAULT_HAIKU_MODEL", "ANTHROPIC_DEFAULT_HAIKU_MODEL_NAME"}},
      {"fable", {"ANTHROPIC_DEFAULT_FABLE_MODEL", "ANTHROPIC_DEFAULT_FABLE_MODEL_NAME"}},
  };
  return table;
}

std::optional<long long> claudeBuildStamp(const std::string& s) {
  if (s.size() != 8) return std::nullopt;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  long long v = 0;
  if (!parseDecimal(s, v) || v <= 19700100) return std::nullopt;
  return v;
}

std::optional<claudeParsedID> parseClaudeModelID(const std::string& raw) {
  claudeParsedID out;
  out.id = std::string(base::trimSpaceASCII(raw));
  std::string lower = base::toLowerASCII(out.id);
  const std::string prefix = "claude-";
  if (lower.rfind(prefix, 0) != 0) return std::nullopt;
  std::vector<std::string> parts = splitString(lower.substr(prefix.size()), '-');
  if (parts.size() < 2) return std::nullopt;
  out.family = parts[0];
  std::size_t end = parts.size();
  if (auto stamp = claudeBuildStamp(parts.back())) {
    out.version.build = *stamp;
    --end;
  }
  if (end <= 1) return std::nullopt;
  for (std::size_t i = 1; i < end; ++i) {
    const std::string& p = parts[i];
    bool digits = !p.empty();
    for (char c : p) digits = digits && c >= '0' && c <= '9';
    long long v = 0;
    if (!digits || !parseDecimal(p, v)) return std::nullopt;
    out.version.segments.push_back(v);
  }
  return out;
}

int compareClaudeVersions(const claudeVersion& a, const claudeVersion& b) {
  std::size_t n = std::min(a.segments.size(), b.segments.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a.segments[i] != b.segments[i]) return a.segments[i] < b.segments[i] ? -1 : 1;
  }
  if (a.segments.size() != b.segments.size()) return a.segments.size() < b.segments.size() ? -1 : 1;
  if (a.build == b.build) return 0;
  // An undated id names the moving alias, which is newer than any snapshot.
  if (a.build == 0) return 1;
  if (b.build == 0) return -1;
  return a.build < b.build ? -1 : 1;
}

std::string claudeFamilyDisplayName(const std::string& family, const claudeVersion& v) {
  std::string name = family;
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
  name += ' ';
  for (std::size_t i = 0; i < v.segments.size(); ++i) {
    if (i) name += '.';
    name += std::to_string(v.segments[i]);
  }
  return name;
}

EnvMap claudeFamilyDefaultEnv(const std::vector<Model>& models) {
  if (models.empty()) return {};
  std::map<std::string, claudeParsedID> best;
  const auto& table = claudeFamilies();
  auto known = [&](const std::string& f) {
    for (const auto& [name, _] : table) {
      if (name == f) return true;
    }
    return false;
  };
  for (const Model& m : models) {
    auto parsed = parseClaudeModelID(m.ID);
    if (!parsed || !known(parsed->family)) continue;
    auto it = best.find(parsed->family);
    if (it == best.end()) {
      best.emplace(parsed->family, *parsed);
    } else if (compareClaudeVersions(parsed->version, it->second.version) > 0) {
      it->second = *parsed;
    }
  }
  EnvMap env;
  for (const auto& [family, vars] : table) {
    auto it = best.find(family);
    if (it == best.end()) {
      env[vars.modelEnv] = "";
      env[vars.nameEnv] = "";
    } else {
      env[vars.modelEnv] = it->second.id;
      env[vars.nameEnv] = claudeFamilyDisplayName(family, it->second.version);
    }
  }
  return env;
}

base::Result<EnvMap> prepareClaudeWithModels(const std::string&, const std::string&, const Models& models,
                                             const LaunchEnv& launchEnv) {
  return claudeFamilyDefaultEnv(models);
}

base::Result<EnvMap> prepareClaudeTransparentWithModels(const Models& models, const std::string&,
                                                        const LaunchEnv& launchEnv) {
  return claudeFamilyDefaultEnv(models);
}

}  // namespace tollvane::tools
