// The self-updater's managed state: its settings, the release-notes mirrors,
// the installer of this platform, and the offers that checks handed to the page, each under the
// resource handle the page holds until it releases it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "desktop/src/update/install.h"
#include "desktop/src/update/release_notes.h"
#include "desktop/src/update/updater.h"

namespace tollvane::desktop {

struct UpdaterState {
  UpdaterSettings settings;
  // Where the notes of an offered version come from (none until the updater
  // is set up: the notes are then null).
  ReleaseNotesSource notes;
  std::shared_ptr<UpdateInstaller> installer;
  // Where packages are downloaded to before they are installed.
  std::filesystem::path downloadDir = std::filesystem::temp_directory_path();

  std::mutex mu;
  std::map<std::uint64_t, UpdateOffer> offers;  // by resource handle
  std::uint64_t nextHandle = 1;
  std::mutex installing;  // one installation at a time
};

}  // namespace tollvane::desktop
