#include "cli/internal/sellertype/sellertype.h"

#include <algorithm>
#include <cctype>
#include <map>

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

std::string normalize(std::string_view s) {
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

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

}  // namespace tollvane::sellertype
