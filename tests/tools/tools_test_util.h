// Small helpers for the catalogue's tests: executable scripts in temporary
// folders and whole-file reads.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tollvane::tools::testutil {

namespace fs = std::filesystem;

inline fs::path writeScript(const fs::path& dir, const std::string& name, const std::string& body) {
  fs::create_directories(dir);
  fs::path p = dir / name;
  {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << "#!/bin/sh\n" << body << "\n";
  }
  fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  return p;
}

inline std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace tollvane::tools::testutil
