// Small helpers for the catalogue's tests: executable scripts in temporary
// folders, whole-file reads and the environments a preparation reads.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "base/platform/process.h"
#include "cli/internal/tools/tool.h"
#include "tests/support/temp_dir.h"

namespace tollvane::tools {

// A configuration store for launches whose test needs no folder: every use
// of it fails.
inline config::Store noStore() {
  return config::Store(base::Result<std::filesystem::path>(base::Error::New("no configuration folder in this test")));
}

// A launch environment of exactly these variables, on `store`'s folder.
inline LaunchEnv launchEnvOf(std::map<std::string, std::string> vars, config::Store store = noStore()) {
  return LaunchEnv(
      [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
      },
      std::move(store));
}

// The launch environment of a temporary home: its HOME and XDG folders, its
// configuration store (or `store`), and `more` (over the home's variables).
inline LaunchEnv homeEnv(const testsupport::TempHome& home, const std::map<std::string, std::string>& more = {},
                         std::optional<config::Store> store = std::nullopt) {
  std::map<std::string, std::string> vars = home.vars();
  for (const auto& [name, value] : more) vars[name] = value;
  return launchEnvOf(std::move(vars), store ? std::move(*store) : home.store());
}

}  // namespace tollvane::tools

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
