/*
 * Looks the sidecar up through locate_sidecar afresh on each call.
 */
#include "desktop/src/shell/app.h"

#include "desktop/src/sidecar/runner.h"

namespace tollvane::desktop {

std::optional<std::filesystem::path> AppHandle::sidecarPath() { return locate_sidecar(); }

}  // namespace tollvane::desktop
