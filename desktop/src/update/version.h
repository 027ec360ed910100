// Release versions as semantic versions ("0.29.0", "1.0.0-rc.1+build.5"),
// ordered by the semantic-versioning rules: numbers first, then a release
// above any of its pre-releases, pre-release identifiers compared one by
// one, build metadata ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tollvane::desktop {

struct ReleaseVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers
  std::string build;             // build metadata, not part of the order

  // The version without build metadata, as "0.29.0-rc.1".
  std::string text() const;
};

// Reads a version, optionally written with a leading "v"; nothing for any
// other text (leading zeros, empty parts, signs, blanks).
std::optional<ReleaseVersion> parseReleaseVersion(std::string_view text);

// -1, 0 or 1 as a is older than, as old as, or newer than b.
int compareReleaseVersions(const ReleaseVersion& a, const ReleaseVersion& b);

}  // namespace tollvane::desktop
