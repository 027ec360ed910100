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
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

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
  // Starts a program as a process of its own, detached from the app and
  // never waited for; false when it could not be started. (On Windows the
  // shell's default action on the file does this; elsewhere the opener would
  // show an executable file as a document.)
  std::function<bool(const fs::path& program)> start_program;
  // When the process with this id started (seconds since the Unix epoch);
  // nothing when there is no such process.
  std::function<std::optional<std::uint64_t>(std::uint32_t pid)> process_start_time;
  // The canonical form of an existing path (absolute, links resolved); on
  // Windows the extended-length form ("\\?\C:\...", "\\?\UNC\server\share\...").
  // Unset: system_canonical. Tests of the Windows rules hand in their own.
  std::function<fs::path(const fs::path&, std::error_code&)> canonical;

  // The variable's value when it is set and not empty.
  std::optional<std::string> nonEmptyEnv(const std::string& name) const;
  // An absolute table path placed under system_root.
  fs::path system_path(std::string_view absolute) const;
  // `canonical`, or system_canonical when unset.
  fs::path canonical_path(const fs::path& p, std::error_code& ec) const;
  // Whether a folder or file along `p` is named exactly `name`; on Windows
  // both "\\" and "/" separate names.
  bool path_has_component(const fs::path& p, std::string_view name) const;
};

// A Windows path in its extended-length form: "C:\dir" as "\\?\C:\dir",
// "\\server\share\dir" as "\\?\UNC\server\share\dir"; a path already in
// that form, a device path ("\\.\...") and any other text come back unchanged.
std::string extended_length_form(std::string_view windows_path);

// The system's canonical path of an existing file or folder; on Windows in
// the extended-length form, which the app's own file name checks and long
// paths both rely on.
fs::path system_canonical(const fs::path& p, std::error_code& ec);

// Starts a program with these arguments as a process of its own (a session
// of its own, null standard streams), with the app's environment plus the
// variable when one is given; never waited for. False when it could not be
// started.
bool spawn_detached(const fs::path& program, const std::vector<std::string>& args = {},
                    const std::optional<std::pair<std::string, std::string>>& variable = std::nullopt);

// The running system: its own platform, environment, registry and opener.
TargetHost system_target_host();

}  // namespace tollvane::desktop::targets
