// `tollvane use <tool>`: launches an AI coding tool as a child process that
// talks to the relay with the user's relay key and a model the relay offers
// for it, and ends the client with the tool's exit status.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/app/context.h"

namespace tollvane::cmd {

// The run function of the command table: the re-entry form first, then the
// launch with the model choice remembered.
base::Error Use(app::Context& ctx, const std::vector<std::string>& args);

// The launch. Returns only on failure before the tool started (or after the
// help text, with no error); once the context's launcher runs the tool the
// process ends with its exit status. With `persist` false the model choice
// is never saved.
base::Error use(app::Context& ctx, std::vector<std::string> args, bool persist);

// One clean-up running the present members from the last to the first; an
// empty function when none is present.
std::function<void()> combineCleanups(const std::vector<std::function<void()>>& cleanups);

}  // namespace tollvane::cmd
