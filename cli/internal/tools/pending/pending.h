// Shared by the placeholder hooks: the error a launch gets for a tool whose
// configuration writer is not built yet.
#pragma once

#include <string>

#include "base/error.h"
#include "cli/internal/tools/hooks.h"

namespace tollvane::tools {

inline base::Error pendingHook(const std::string& tool) {
  return base::Error::New("configuration writer for " + tool + " is not built yet");
}

}  // namespace tollvane::tools
