// Window screenshots that observations write: PNG files in a per-user,
// owner-only folder under the system's temporary folder, each kept for at
// least an hour and removed by a later screenshot after that.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "cli/internal/computeruse/records.h"

namespace tollvane::computeruse {

// The width and height from a PNG's header.
struct PNGSize {
  std::int64_t Width = 0;
  std::int64_t Height = 0;
};
base::Result<PNGSize> readPNGSize(std::string_view png);

// The system's temporary folder joined with "tollvane-computer-use-screenshots".
std::filesystem::path screenshotDir();

// Writes the PNG to a new owner-only file in `dir` (made owner-only when
// missing, refused when it is a link or another user's), after sweeping
// the files older than an hour by `now`.
base::Result<ScreenshotAttachment> writeScreenshotFile(std::string_view png, const std::filesystem::path& dir,
                                                       std::chrono::system_clock::time_point now);

// Removes the screenshot files in `dir` last modified an hour or more before
// `now`. Only files this program names ("<digits>.png", regular files) are
// touched; anything unreadable is passed over.
void sweepExpiredScreenshots(const std::filesystem::path& dir, std::chrono::system_clock::time_point now);

}  // namespace tollvane::computeruse
