// A folder of fake programs (shell scripts) put first on PATH for the scope
// of a test: stand-ins for docker, nvidia-smi and the like.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace tollvane::testing_env {

class FakeBin {
 public:
  FakeBin() : path_("PATH", (dir_.path().string() + ":/usr/bin:/bin")) {}
  void add(const std::string& name, const std::string& script) {
    const std::filesystem::path p = dir_ / name;
    std::ofstream(p) << "#!/bin/sh\n" << script << "\n";
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
  }
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }

 private:
  testsupport::TempDir dir_;
  testsupport::ScopedEnv path_;
};

}  // namespace tollvane::testing_env
