#include "desktop/src/targets/host.h"

#include "base/platform/process.h"
#include "base/platform/system.h"

namespace tollvane::desktop::targets {

std::optional<std::string> TargetHost::nonEmptyEnv(const std::string& name) const {
  if (!getenv) return std::nullopt;
  auto v = getenv(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

fs::path TargetHost::system_path(std::string_view absolute) const {
  while (!absolute.empty() && absolute.front() == '/') absolute.remove_prefix(1);
  return system_root / fs::path(std::string(absolute));
}

TargetHost system_target_host() {
  TargetHost h;
#if defined(_WIN32)
  h.platform = TargetPlatform::Windows;
#elif defined(__APPLE__)
  h.platform = TargetPlatform::MacOS;
#else
  h.platform = TargetPlatform::Linux;
#endif
  h.getenv = [](const std::string& name) { return platform::getenv(name); };
  h.registry = [](platform::RegistryRoot root, const std::string& subkey) {
    return platform::readRegistryDefault(root, subkey);
  };
  h.open_link = [](const std::string& link) { return !platform::openURL(link); };
  h.process_start_time = [](std::uint32_t pid) -> std::optional<std::uint64_t> {
    if (pid > static_cast<std::uint32_t>(INT32_MAX)) return std::nullopt;
    return platform::processStartTime(static_cast<int>(pid));
  };
  return h;
}

}  // namespace tollvane::desktop::targets
