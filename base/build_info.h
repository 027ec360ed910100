#pragma once
#include <string>

namespace tollvane::base {

// What the build recorded about itself: module version, version-control
// revision (empty when unknown) and whether the work tree had local changes.
struct BuildInfo {
  std::string version;
  std::string revision;
  bool modified = false;
};

const BuildInfo& buildInfo();

}  // namespace tollvane::base
