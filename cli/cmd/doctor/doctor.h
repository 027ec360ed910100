// `doctor`: the self-check of the stored session, the service, the relay, the
// local sanitizer and the AI tools on the search path, printed as a table for
// people or as one JSON record for the desktop app.
#pragma once

#include <functional>
#include <string>

#include "cli/app/context.h"

namespace tollvane::cmd {

// Where the sanitizer runs: the listen address recorded by a standing
// sanitizer, or "" when none is recorded (then the default address is probed).
using SanitizerAddressFn = std::function<std::string()>;

// The listen address recorded in the sanitizer's PID file, "" when none.
std::string recordedSanitizerAddress(const config::Store& store);

base::Error Doctor(app::Context& ctx, const app::Words& words);
base::Error Doctor(app::Context& ctx, const app::Words& words, const SanitizerAddressFn& sanitizerAddress);

}  // namespace tollvane::cmd
