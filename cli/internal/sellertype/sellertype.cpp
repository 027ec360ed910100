#include "cli/internal/sellertype/sellertype.h"

#include <map>

#include "base/strings.h"

namespace tollvane::sellertype {

namespace {

const std::map<std::string, std::string, std::less<>>& aliases() {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"openai", "openai"},     {"anthropic", "anthropic"}, {"claude", "anthropic"}, {"gemini", "gemini"},
      {"codex", "codex"},       {"vertex_ai", "vertex_ai"}, {"vertex", "vertex_ai"}, {"vertexai", "vertex_ai"},
      {"aws", "aws"},           {"bedrock", "aws"},         {"xai", "xai"},          {"grok", "xai"},
      {"deepseek", "deepseek"},
  };
  return table;
}

std::string normalize(std::string_view s) { return base::toLowerASCII(base::trimSpace(s)); }

}  // namespace

std::pair<std::string, bool> Resolve(std::string_view input) {
  auto it = aliases().find(normalize(input));
  if (it == aliases().end()) return {"", false};
  return {it->second, true};
}

std::string Label(std::string_view type) {
  static const std::map<std::string, std::string, std::less<>> overrides = {
      {"anthropic", "claude"}, {"aws", "aws"}, {"vertex_ai", "vertex"}, {"xai", "xai"}};
  const std::string t = normalize(type);
  if (t.empty()) return t;
  if (auto it = overrides.find(t); it != overrides.end()) return it->second;
  // The table is ordered by alias, so the first hit is the smallest in byte order.
  for (const auto& [alias, canonical] : aliases())
    if (canonical == t) return alias;
  return t;
}

std::vector<std::string> Choices() {
  std::vector<std::string> out;
  for (const char* c : {"openai", "claude", "gemini", "codex", "vertex", "aws", "xai", "deepseek"})
    if (aliases().contains(c)) out.push_back(c);
  return out;
}

std::string StatusLabel(std::int64_t status) {
  switch (status) {
    case 1: return "enabled";
    case 2: return "disabled (manual)";
    case 3: return "disabled (auto)";
    default: return "status=" + std::to_string(status);
  }
}

}  // namespace tollvane::sellertype
