// Installing a verified update package: the one platform seam of the
// updater. On the shipping platform the package is an installer; on Linux it
// is a gzip'd tar archive whose files replace the app and its sidecar in the
// install folder together, so that both are new or both are old.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "base/error.h"

namespace tollvane::desktop {

// The install folder and the names of the two programs the package must hold.
struct InstallLayout {
  std::filesystem::path dir;
  std::string app = "tollvane_connect";
  std::string sidecar = "tollvane-sidecar";
};

// The layout of the running app: the folder of its own executable.
InstallLayout currentInstallLayout();

// The file operation whose failure the install step must survive, so that
// tests can make it fail part-way, and the points between the steps of a
// replace ("staged", "journal written", "replaced", "journal removed"),
// where tests can stop the process.
struct InstallFileOps {
  std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
  std::function<void(std::string_view step)> step;
};
InstallFileOps realInstallFileOps();

class UpdateInstaller {
 public:
  virtual ~UpdateInstaller() = default;
  // Installs the verified package. On failure the installed files are as
  // they were before the call.
  virtual base::Error install(const std::filesystem::path& package) = 0;
};

std::unique_ptr<UpdateInstaller> platformUpdateInstaller(InstallLayout layout,
                                                         InstallFileOps ops = realInstallFileOps());

}  // namespace tollvane::desktop
