// The app handle's default sidecar lives with the upper shell: the handle is
// core that the sidecar layer includes, so the core cannot include the
// sidecar layer back.
#include "desktop/src/shell_core/app.h"

#include "desktop/src/sidecar/runner.h"

namespace tollvane::desktop {

std::optional<std::filesystem::path> AppHandle::sidecarPath() { return locate_sidecar(); }

}  // namespace tollvane::desktop
