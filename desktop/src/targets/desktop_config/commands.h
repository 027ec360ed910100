// The commands that point the Codex desktop app, Claude Desktop and the
// Continue extension at the relay and start them on that configuration, the
// configured test the target list shows, and the sign-out clean-up of
// everything they wrote.
#pragma once

#include <cstddef>

#include "desktop/src/shell_core/app.h"
#include "desktop/src/sidecar/command_error.h"
#include "desktop/src/targets/host.h"

namespace tollvane::desktop::targets {

// Writes the client's configuration with the signed-in user's relay
// credential; null or a code.
base::Result<std::nullptr_t> desktop_configure(AppHandle& app, const TargetHost& host, DesktopClient client);
// Starts the client on its configuration (Continue: opens the editor's
// extension link); null or a code.
base::Result<std::nullptr_t> desktop_open(AppHandle& app, const TargetHost& host, DesktopClient client);
// Whether the client carries the app's configuration; every failure is false.
bool desktop_client_configured(AppHandle& app, const TargetHost& host, DesktopClient client);
// Sign-out: the Continue blocks, both isolated profiles and the block in the
// user's own Codex file. Every step runs; the first failure is returned.
base::Result<std::nullptr_t> remove_desktop_client_configs(const TargetHost& host);

// The sidecar path as the Codex profile names it: canonical, a regular file.
base::Result<fs::path> codex_sidecar_path(AppHandle& app);

}  // namespace tollvane::desktop::targets
