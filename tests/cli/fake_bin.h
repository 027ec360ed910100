// A folder of fake programs (shell scripts) for a test to put first on the
// PATH of the environment it gives the code: stand-ins for docker,
// nvidia-smi and the like.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace tollvane::testing_env {

class FakeBin {
 public:
  void add(const std::string& name, const std::string& script) {
    const std::filesystem::path p = dir_ / name;
    std::ofstream(p) << "#!/bin/sh\n" << script << "\n";
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
  }
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
  // The folder, then the system's own.
  std::string path() const { return dir_.path().string() + ":/usr/bin:/bin"; }

 private:
  testsupport::TempDir dir_;
};

}  // namespace tollvane::testing_env
