// The self-updater's commands as the page calls them: a check that answers
// an offer holding a resource handle, the download-and-install of an offer
// with progress messages on a per-call channel, and the release of a
// handle. Their failures are the updater's own texts, which the front end
// reads ("could not fetch a valid release json", "cross-device link").
#pragma once

#include <string>

#include "desktop/src/shell_core/channel.h"
#include "desktop/src/shell_core/command_error.h"
#include "desktop/src/shell_core/context.h"
#include "desktop/src/update/updater_state.h"

namespace tollvane::desktop {

// The updater of the running app, from the app's configuration: the release
// manifests, the public key and the package version.
void init_updater_state(UpdaterState& state, const UpdaterConfig& config, const std::string& currentVersion);

// {"timeout": ms (optional)} -> null, or {"rid", "version", "currentVersion", "date", "body"}.
Answer updater_check(UpdaterState& state, const ojson& args);
// {"rid"} -> null once installed; channel messages {"event": "Started", "data": {"contentLength"}},
// {"event": "Progress", "data": {"chunkLength"}}, {"event": "Finished"}.
Answer updater_download_and_install(UpdaterState& state, const ojson& args, Channel& onEvent);
// {"rid"} -> null; releases an offer's handle.
Answer resource_close(UpdaterState& state, const ojson& args);

}  // namespace tollvane::desktop
