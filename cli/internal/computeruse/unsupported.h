// The platform defaults of this build: a provider and a snapshot store that
// only answer that computer use is not supported here. The provider still
// reports its capabilities (every operation off).
#pragma once

#include <memory>

#include "cli/internal/computeruse/provider.h"

namespace tollvane::computeruse {

// The platform the unsupported provider reports: "windows" on every build,
// the platform the product ships for, so its answers read the same everywhere.
inline constexpr char kUnsupportedPlatformName[] = "windows";

// "computer use is currently supported on macOS; this build is running on
// windows", code "unsupported_platform", a new error each time.
base::Error unsupportedPlatformError();

std::shared_ptr<Provider> unsupportedProvider();
std::shared_ptr<SnapshotStore> unsupportedSnapshotStore();

}  // namespace tollvane::computeruse
