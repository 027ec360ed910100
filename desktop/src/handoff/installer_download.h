// `desktop_client_install`: downloads a vendor's installer from its own
// download location, proves its size and SHA-512 digest while it streams to
// the app's installer folder, and only then hands it to the system to start.
// One download runs at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/src/handoff/installers.h"
#include "desktop/src/sidecar/command_error.h"
#include "desktop/src/targets/host.h"

namespace tollvane::desktop::handoff {

inline constexpr std::uint64_t kInstallerSizeCap = 268435456;  // 256 MiB

struct InstallerDownloadSettings {
  // The catalogue row of an installer for the platform the app runs on.
  std::function<base::Result<InstallerSpec>(targets::DesktopInstaller, targets::TargetPlatform)> lookup;
  std::chrono::milliseconds timeout{std::chrono::seconds(300)};  // the whole request
  // Tests: trust anchors instead of the system's, and curl CONNECT_TO
  // entries that send the vendors' host names to a local host.
  std::string caFile;
  std::vector<std::string> connectTo;
  bool noProxy = false;
};

// The shipped settings: the built-in rows for the running processor.
InstallerDownloadSettings default_installer_settings();

// The app's per-user local data folder: LOCALAPPDATA (Windows), Application
// Support (macOS) or XDG_DATA_HOME / ~/.local/share (Linux), joined with the
// app's identifier; nothing when the variables are missing.
std::optional<std::filesystem::path> app_local_data_folder(const targets::TargetHost& host);

// Null once the installer was started, or a code.
base::Result<std::nullptr_t> desktop_client_install(
    const targets::TargetHost& host, targets::DesktopInstaller installer,
    const InstallerDownloadSettings& settings = default_installer_settings());

}  // namespace tollvane::desktop::handoff
