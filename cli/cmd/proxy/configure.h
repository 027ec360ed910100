// `tollvane proxy configure`: a short dialog that switches the built-in
// detectors on and off and adds or replaces the user's own patterns in
// sanitizer.json. It changes only the file; a running proxy reads it at start.
#pragma once

#include <string>

#include "cli/app/context.h"

namespace tollvane::cmd::proxy {

base::Error proxyConfigure(app::Context& ctx, const app::Words& args);

// The catalogue's "proxy.detector.<name>", else the English description.
std::string builtinDetectorDesc(const std::string& name);

}  // namespace tollvane::cmd::proxy
