// Installs an update package into an install folder, or mends one as the
// app's start does, and kills itself (SIGKILL, no clean-up of any kind) at
// the point named: "rename:N" just before the N-th rename, "renamed:N" just
// after it, or a step of the replace ("staged", "journal written",
// "replaced", "journal removed"). Exits with 0 when the point never came,
// 1 when the work failed, 2 on a usage error.
//
//   update_install_kill install <install folder> <app name> <package> <point>
//   update_install_kill recover <install folder> <app name> <point>
#include <csignal>
#include <iostream>
#include <string>

#include "desktop/src/update/install.h"
#include "desktop/src/update/replace_journal.h"

int main(int argc, char** argv) {
  using namespace tollvane::desktop;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!((mode == "install" && argc == 6) || (mode == "recover" && argc == 5))) {
    std::cerr << "usage: update_install_kill install|recover <dir> <app> [<package>] <point>\n";
    return 2;
  }
  InstallLayout layout;
  layout.dir = argv[2];
  layout.app = argv[3];
  const std::string point = argv[argc - 1];
  InstallFileOps ops = realInstallFileOps();
  const auto rename = ops.rename;
  int renames = 0;
  ops.rename = [&](const std::filesystem::path& from, const std::filesystem::path& to) {
    ++renames;
    if (point == "rename:" + std::to_string(renames)) std::raise(SIGKILL);
    auto ec = rename(from, to);
    if (point == "renamed:" + std::to_string(renames)) std::raise(SIGKILL);
    return ec;
  };
  ops.step = [&](std::string_view step) {
    if (point == step) std::raise(SIGKILL);
  };
  tollvane::base::Error err = mode == "install" ? platformUpdateInstaller(layout, ops)->install(argv[4])
                                                : recover_interrupted_update(layout, ops);
  if (err) {
    std::cerr << err.message() << "\n";
    return 1;
  }
  return 0;
}
