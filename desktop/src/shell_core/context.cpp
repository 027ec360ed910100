/*
 * Assembles the app's fixed settings and the assets handed in into one AppContext. Two helpers
 * work out what is not a plain constant: the version's numeric parts and the icon's pixels. A
 * malformed version makes the assembly throw rather than return a context.
 */
#include "desktop/src/shell_core/context.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "base/deployment.h"

namespace tollvane::desktop {

SemVer parseSemVer(const std::string& text) {
  SemVer v;
  std::size_t pos = 0;
  int* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    std::size_t end = text.find('.', pos);
    if ((i < 2) != (end != std::string::npos)) throw std::invalid_argument("bad version " + text);
    std::string part = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    // Digits only and no leading zero, so `1.2.3-rc` and `1.02.3` are refused; a number too large
    // for int makes std::stoi throw std::out_of_range instead.
    if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos ||
        (part.size() > 1 && part[0] == '0'))
      throw std::invalid_argument("bad version " + text);
    *parts[i] = std::stoi(part);
    pos = end + 1;
  }
  return v;
}

namespace {

// The app mark as a 32 by 32 icon: a rounded square in the accent colour
// with a lighter ring, drawn here so the build needs no image files.
std::array<std::uint8_t, 32 * 32 * 4> appIcon() {
  std::array<std::uint8_t, 32 * 32 * 4> px{};
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      double dx = x - 15.5, dy = y - 15.5;
      // Only the distance beyond 9.5 from the centre counts, so the straight edges reach the
      // border while the corners round with radius 6: the outermost corner pixel gives 6 and 6,
      // and 72 exceeds 36.
      double ax = std::max(0.0, std::abs(dx) - 9.5), ay = std::max(0.0, std::abs(dy) - 9.5);
      bool inside = ax * ax + ay * ay <= 36.0;
      double r = dx * dx + dy * dy;
      bool ring = r >= 36.0 && r <= 64.0;
      std::uint8_t* p = &px[static_cast<std::size_t>(y * 32 + x) * 4];
      if (!inside) continue;
      p[0] = ring ? 0xf4 : 0x2b;
      p[1] = ring ? 0xb8 : 0x2f;
      p[2] = ring ? 0x60 : 0x3a;
      p[3] = 0xff;
    }
  }
  return px;
}

}  // namespace

AppContext build_context(AssetStore assets) {
  AppContext c;
  c.productName = "Tollvane Connect";
  c.version = "0.28.8";
  c.identifier = "ai.tollvane.connect";

  WindowConfig main;
  // Event rows in command_table.h address this window by its label, so the two must agree.
  main.label = "main";
  main.page = "index.html";
  main.title = "Tollvane Connect";
  main.width = 1120;
  main.height = 740;
  main.minWidth = 848;
  main.minHeight = 560;
  c.windows.push_back(main);

  // Has no script-src on purpose: AssetStore::pagePolicy appends one with the script hashes.
  c.csp =
      "default-src 'self'; connect-src ipc: http://ipc.localhost; "
      "img-src 'self' data: asset: http://asset.localhost; style-src 'self' 'unsafe-inline'; "
      "form-action 'none'; base-uri 'none'";
  c.devUrl = "http://localhost:1420/";
  c.frontendDist = "../dist";
  c.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
  c.externalBinaries = {"binaries/tollvane-sidecar"};

  for (auto e : deployment::kDesktopUpdateEndpoints) c.updater.endpoints.emplace_back(e);
  c.updater.pubkey = std::string(deployment::kDesktopUpdatePubkey);

  c.package.name = "Tollvane Connect";
  c.package.versionText = c.version;
  // Parsed from the text set above, so c.version must be assigned first.
  c.package.version = parseSemVer(c.version);
  c.package.authors = "Tollvane";
  c.package.description = "Configure and launch AI clients through Tollvane";
  c.package.packageName = "tollvane-connect";

  c.icon = appIcon();
  c.permissions = buildPermissions();
  c.assets = std::move(assets);
  return c;
}

}  // namespace tollvane::desktop
