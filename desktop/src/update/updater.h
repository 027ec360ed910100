// The desktop app's self-updater: asks the release manifests whether a newer
// version exists, downloads its package with progress reports, and proves it
// before anything is installed: the package's minisign signature must verify
// against the built-in key, the signed trusted comment must name the
// manifest's version, and that version must be newer than the running one
// (a replayed old manifest cannot downgrade the app).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "desktop/src/update/manifest.h"

namespace tollvane::desktop {

// The text the front end looks for when the release hosts answered but gave
// no valid release manifest.
inline constexpr const char* kNoValidReleaseJSON = "could not fetch a valid release json";
// The text it looks for when no release host could be reached at all.
inline constexpr const char* kReleaseHostsUnreachable = "could not reach the release servers";

struct UpdaterSettings {
  std::vector<std::string> endpoints;             // release manifests, asked in order
  std::string pubkey;                             // minisign public key (any form parsePublicKey reads)
  std::string currentVersion;                     // the running app's version
  std::string platform;                           // the manifest's platform key
  std::string caFile;                             // trust anchors instead of the system's (tests)
  std::chrono::milliseconds checkTimeout{10000};  // per manifest request
  std::chrono::milliseconds downloadTimeout{std::chrono::minutes(30)};  // for the whole package
  std::size_t maxManifest = 1 << 20;
  std::size_t maxPackage = std::size_t{512} << 20;
};

// An updater's settings for these manifests and key, for this app version on
// the running platform.
UpdaterSettings updaterSettings(std::vector<std::string> endpoints, std::string pubkey, std::string currentVersion);

// A newer release found by a check.
struct UpdateOffer {
  ReleaseVersion version;
  std::string currentVersion;
  std::string date;
  std::string notes;
  ReleasePackage package;
};

// A newer release, or nothing when the newest is not newer than the running
// one. When no endpoint gives a valid manifest the error's text contains
// kNoValidReleaseJSON, or kReleaseHostsUnreachable when none answered at all.
base::Result<std::optional<UpdateOffer>> check_for_update(const UpdaterSettings& settings, const base::Context& ctx);

// What a download reports: the total length when known (0 when not), each
// chunk's length, and the end of the download.
struct DownloadEvents {
  std::function<void(std::uint64_t total)> started;
  std::function<void(std::size_t chunk)> progress;
  std::function<void()> finished;
};

// Downloads the offer's package into a new file in `dir` and proves it
// (signature, trusted comment, version). Returns the verified file; on any
// failure the file is removed.
base::Result<std::filesystem::path> download_verified_update(const UpdaterSettings& settings, const UpdateOffer& offer,
                                                             const std::filesystem::path& dir, const base::Context& ctx,
                                                             const DownloadEvents& events);

}  // namespace tollvane::desktop
