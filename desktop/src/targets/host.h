// What the client-target commands take from the machine: the platform whose
// rules apply, the environment, the Windows registry, where absolute system
// paths are looked up, and the link opener. Production wires the real ones;
// tests hand in a temporary tree, a fake registry and a recording opener, and
// can force the Windows rules on this system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/platform/registry.h"
#include "desktop/src/targets/catalogue.h"

namespace tollvane::desktop::targets {

namespace fs = std::filesystem;

struct TargetHost {
  TargetPlatform platform = TargetPlatform::Linux;
  std::function<std::optional<std::string>(const std::string& name)> getenv;
  std::function<std::optional<platform::RegistryValue>(platform::RegistryRoot, const std::string& subkey)> registry;
  // Absolute paths of the tables ("/usr/bin/code", "/usr/local/bin") are
  // looked up below this folder: "/" except in tests.
  fs::path system_root = "/";
  // Hands a link or a file path to the system's default handler; false when
  // the hand-over failed.
  std::function<bool(const std::string& link)> open_link;
  // When the process with this id started (seconds since the Unix epoch);
  // nothing when there is no such process.
  std::function<std::optional<std::uint64_t>(std::uint32_t pid)> process_start_time;

  // The variable's value when it is set and not empty.
  std::optional<std::string> nonEmptyEnv(const std::string& name) const;
  // An absolute table path placed under system_root.
  fs::path system_path(std::string_view absolute) const;
};

// The running system: its own platform, environment, registry and opener.
TargetHost system_target_host();

}  // namespace tollvane::desktop::targets
