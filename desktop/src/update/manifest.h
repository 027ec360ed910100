// The self-updater's release manifest: one JSON object naming the newest
// release, its notes and date, and per platform the package's address and
// its minisign signature. Read strictly: a manifest with a key too many or
// too few, or an address that is not https, is not a manifest.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/result.h"
#include "desktop/src/update/version.h"

namespace tollvane::desktop {

struct ReleasePackage {
  std::string url;        // https only
  std::string signature;  // the minisign signature file's text (or its Base64)
};

struct ReleaseManifest {
  ReleaseVersion version;
  std::string notes;
  std::string pubDate;
  std::map<std::string, ReleasePackage> platforms;  // by platform key, "linux-x86_64"
};

base::Result<ReleaseManifest> parseReleaseManifest(std::string_view body);

// The platform key of the running system, as manifests name it.
std::string currentPlatformKey();

}  // namespace tollvane::desktop
