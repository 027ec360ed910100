#include "cli/internal/tools/envmerge.h"

#include <filesystem>
#include <set>

#include "base/platform/os.h"
#include "base/strings.h"
#include "cli/internal/tools/strutil.h"

namespace tollvane::tools {

char pathListSeparator(std::string_view goos) { return platform::isWindows(goos) ? ';' : ':'; }

namespace {

std::string nameKey(std::string_view name, std::string_view goos) {
  return platform::isWindows(goos) ? base::toLowerASCII(name) : std::string(name);
}

}  // namespace

bool sameEnvName(std::string_view a, std::string_view b, std::string_view goos) {
  return nameKey(a, goos) == nameKey(b, goos);
}

std::string cleanPath(const std::string& p, std::string_view goos) {
  std::string s = p;
  if (platform::isWindows(goos)) {
    for (char& c : s) {
      if (c == '\\') c = '/';
    }
  }
  std::string out = std::filesystem::path(s).lexically_normal().generic_string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  if (out.empty()) return ".";
  return out;
}

bool samePath(const std::string& a, const std::string& b, std::string_view goos) {
  std::string ca = cleanPath(a, goos), cb = cleanPath(b, goos);
  if (platform::isWindows(goos)) return base::toLowerASCII(ca) == base::toLowerASCII(cb);
  return ca == cb;
}

EnvMap withExecDirOnPath(const EnvMap& overlay, const platform::Env& inherited, const std::string& execPath,
                         std::string_view goos) {
  std::string dir;
  {
    std::string p = execPath;
    std::size_t cut = platform::isWindows(goos) ? p.find_last_of("/\\") : p.find_last_of('/');
    if (cut != std::string::npos) dir = cut == 0 ? p.substr(0, 1) : p.substr(0, cut);
  }
  if (dir.empty() || dir == ".") return overlay;

  std::string pathName = "PATH", pathValue;
  for (const auto& [k, v] : inherited) {
    if (sameEnvName(k, "PATH", goos)) {
      pathName = k;
      pathValue = v;
    }
  }
  for (const auto& [k, v] : overlay) {
    if (sameEnvName(k, "PATH", goos)) {
      pathName = k;
      pathValue = v;
    }
  }
  char sep = pathListSeparator(goos);
  if (!pathValue.empty()) {
    for (const auto& el : splitString(pathValue, sep)) {
      if (!el.empty() && samePath(el, dir, goos)) return overlay;
    }
  }
  EnvMap out = overlay;
  out[pathName] = pathValue.empty() ? dir : pathValue + sep + dir;
  return out;
}

platform::Env mergeEnvRemoving(const platform::Env& inherited, const EnvMap& overlay, const EnvRemovals& removals,
                               std::string_view goos) {
  std::map<std::string, std::string> byKey;
  for (const auto& [k, v] : overlay) byKey[nameKey(k, goos)] = v;
  std::set<std::string> removed;
  for (const auto& r : removals) removed.insert(nameKey(r, goos));

  platform::Env out;
  std::set<std::string> done;
  for (const auto& [k, v] : inherited) {
    std::string key = nameKey(k, goos);
    if (removed.count(key)) continue;
    auto it = byKey.find(key);
    if (it != byKey.end()) {
      out.emplace_back(k, it->second);
      done.insert(key);
      continue;
    }
    out.emplace_back(k, v);
  }
  for (const auto& [k, v] : overlay) {
    if (!done.count(nameKey(k, goos))) out.emplace_back(k, v);
  }
  return out;
}

}  // namespace tollvane::tools
