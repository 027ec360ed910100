// Environment lists: the child's whole environment as ordered name/value pairs.
#include <algorithm>

#include "base/platform/process.h"

namespace tollvane::platform {

std::optional<std::string> getEnv(const Env& env, const std::string& name) {
  // The last entry wins, as it does when the list reaches a child.
  for (auto it = env.rbegin(); it != env.rend(); ++it) {
    if (it->first == name) return it->second;
  }
  return std::nullopt;
}

void setEnv(Env& env, const std::string& name, const std::string& value) {
  auto first = std::find_if(env.begin(), env.end(), [&](const auto& kv) { return kv.first == name; });
  if (first == env.end()) {
    env.emplace_back(name, value);
    return;
  }
  first->second = value;
  // Later duplicates would override the value just set.
  env.erase(std::remove_if(first + 1, env.end(), [&](const auto& kv) { return kv.first == name; }), env.end());
}

void unsetEnv(Env& env, const std::string& name) {
  env.erase(std::remove_if(env.begin(), env.end(), [&](const auto& kv) { return kv.first == name; }), env.end());
}

}  // namespace tollvane::platform
