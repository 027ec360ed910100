// `tollvane settings`: the client's local preferences in settings.json —
// listed, read, set, reset, and changed in a seven-row interactive editor
// whose last row chooses the default relay key.
#pragma once

#include "base/error.h"
#include "cli/app/context.h"

namespace tollvane::cmd::settings {

// The words after `settings`.
base::Error Run(app::Context& ctx, const app::Words& words);

}  // namespace tollvane::cmd::settings
