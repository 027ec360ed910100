// `tollvane models`: what the signed-in account may use on the relay — the
// routable model ids, the rate sheet with the group multipliers, and the
// routing groups.
#pragma once

#include "base/error.h"
#include "cli/app/context.h"

namespace tollvane::cmd::models {

base::Error Run(app::Context& ctx, const app::Words& words);

}  // namespace tollvane::cmd::models
