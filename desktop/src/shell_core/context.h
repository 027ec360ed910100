// The app's fixed context, built once at start-up from constants of the
// build: identity, the one window, the content security policy, the
// self-updater's settings, package information, the window icon and the
// command permissions, together with the front end's files.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "desktop/src/shell_core/asset_store.h"
#include "desktop/src/shell_core/permissions.h"

namespace tollvane::desktop {

struct WindowConfig {
  std::string label;
  std::string page;  // path of the start page in the front end
  std::string title;
  double width = 0, height = 0;        // initial inner size, logical pixels
  double minWidth = 0, minHeight = 0;  // minimum inner size
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool visible = true, focused = true, decorations = true;
  bool fullscreen = false, maximized = false, center = false;
  bool zoomHotkeys = false, devtools = false, dragDrop = true;
};

struct SemVer {
  int major = 0, minor = 0, patch = 0;
  bool operator==(const SemVer&) const = default;
};

struct PackageInfo {
  std::string name, versionText, authors, description, packageName;
  SemVer version;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // asked in order
  std::string pubkey;                  // minisign public key file, Base64
};

struct AppContext {
  std::string productName;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  // The policy of the app's pages without script-src; the asset store adds it.
  std::string csp;
  std::string devUrl;
  std::string frontendDist;
  std::vector<std::string> icons;
  std::vector<std::string> externalBinaries;
  UpdaterConfig updater;
  PackageInfo package;
  std::array<std::uint8_t, 32 * 32 * 4> icon{};  // RGBA
  Permissions permissions;
  AssetStore assets;
};

// "0.28.8" -> {0, 28, 8}; throws on anything else (a fault of the build).
SemVer parseSemVer(const std::string& text);

AppContext build_context(AssetStore assets);

}  // namespace tollvane::desktop
