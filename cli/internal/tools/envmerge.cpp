#include "cli/internal/tools/envmerge.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "base/platform/os.h"
#include "base/strings.h"
#include "cli/internal/tools/strutil.h"

namespace tollvane::tools {

char pathListSeparator(std::string_view goos) { return platform::isWindows(goos) ? ';' : ':'; }

namespace {

// Names (or cleaned paths) compared exactly, or without regard to ASCII case
// (Windows).
bool sameName(std::string_view a, std::string_view b, bool foldCase) {
  return foldCase ? base::equalFoldASCII(a, b) : a == b;
}

}  // namespace

bool sameEnvName(std::string_view a, std::string_view b, std::string_view goos) {
  return sameName(a, b, platform::isWindows(goos));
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
  return sameName(cleanPath(a, goos), cleanPath(b, goos), platform::isWindows(goos));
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
    const std::vector<std::string> elements = splitString(pathValue, sep);
    // The folder was nearly always found on PATH as it is written there: a
    // plain match settles it without cleaning every element.
    if (std::find(elements.begin(), elements.end(), dir) != elements.end()) return overlay;
    const std::string cleanDir = cleanPath(dir, goos);
    const bool foldCase = platform::isWindows(goos);
    for (const auto& el : elements) {
      if (!el.empty() && sameName(cleanPath(el, goos), cleanDir, foldCase)) return overlay;
    }
  }
  EnvMap out = overlay;
  out[pathName] = pathValue.empty() ? dir : pathValue + sep + dir;
  return out;
}

platform::Env mergeEnvRemoving(const platform::Env& inherited, const EnvMap& overlay, const EnvRemovals& removals,
                               std::string_view goos) {
  // The overlay and the removals hold a handful of names: scanning them for
  // each inherited variable costs less than keyed copies of every name.
  const bool foldCase = platform::isWindows(goos);
  std::vector<bool> replaced(overlay.size(), false);
  platform::Env out;
  out.reserve(inherited.size() + overlay.size());
  for (const auto& entry : inherited) {
    // Named, not bound: clang before 16 cannot capture a structured binding.
    const std::string& k = entry.first;
    const std::string& v = entry.second;
    auto removed = [&](const std::string& r) { return sameName(k, r, foldCase); };
    if (std::any_of(removals.begin(), removals.end(), removed)) continue;
    // Of overlay names that differ only in case (Windows), the last in the
    // overlay's order gives the value.
    const std::string* value = &v;
    std::size_t i = 0;
    for (const auto& [name, overlaid] : overlay) {
      if (sameName(k, name, foldCase)) {
        value = &overlaid;
        replaced[i] = true;
      }
      ++i;
    }
    out.emplace_back(k, *value);
  }
  std::size_t i = 0;
  for (const auto& entry : overlay) {
    if (!replaced[i++]) out.push_back(entry);
  }
  return out;
}

}  // namespace tollvane::tools
