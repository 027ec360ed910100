// The commands that read the target list: list_targets (one summary per
// catalogue row, detected afresh) and open_installed_target (start an
// installed desktop client that needs no profile of ours).
#pragma once

#include <cstddef>
#include <string_view>

#include "desktop/src/shell_core/app.h"
#include "desktop/src/sidecar/command_error.h"
#include "desktop/src/targets/host.h"

namespace tollvane::desktop::targets {

// The JSON array of the 31 summaries in catalogue order; never fails.
ojson list_targets(AppHandle& app, const TargetHost& host);

base::Result<std::nullptr_t> open_installed_target(const TargetHost& host, std::string_view target_id);

// Starts an installed client's program: false when it could not be started.
bool start_installed_client(const TargetHost& host, const fs::path& path);

}  // namespace tollvane::desktop::targets
