// The self-updater's commands as the page calls them: a check that answers
// an offer holding a resource handle, the download-and-install of an offer
// with progress messages on a per-call channel, and the release of a
// handle. Their failures are the updater's own texts, which the front end
// reads ("could not fetch a valid release json", "cross-device link").
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "desktop/src/shell/command_error.h"
#include "desktop/src/shell/dispatcher.h"
#include "desktop/src/update/install.h"
#include "desktop/src/update/updater.h"

namespace tollvane::desktop {

struct UpdaterState {
  UpdaterSettings settings;
  std::shared_ptr<UpdateInstaller> installer;
  // Where packages are downloaded to before they are installed.
  std::filesystem::path downloadDir = std::filesystem::temp_directory_path();

  std::mutex mu;
  std::map<std::uint64_t, UpdateOffer> offers;  // by resource handle
  std::uint64_t nextHandle = 1;
  std::mutex installing;  // one installation at a time
};

// The deployment's updater for the running app.
void init_updater_state(UpdaterState& state, const std::string& currentVersion);

// {"timeout": ms (optional)} -> null, or {"rid", "version", "currentVersion", "date", "body"}.
Answer updater_check(UpdaterState& state, const ojson& args);
// {"rid"} -> null once installed; channel messages {"event": "Started", "data": {"contentLength"}},
// {"event": "Progress", "data": {"chunkLength"}}, {"event": "Finished"}.
Answer updater_download_and_install(UpdaterState& state, const ojson& args, Channel& onEvent);
// {"rid"} -> null; releases an offer's handle.
Answer resource_close(UpdaterState& state, const ojson& args);

}  // namespace tollvane::desktop
