// `tollvane checkin`: claims the day's check-in reward, shows the month's
// check-in calendar, and covers a missed day with a make-up check-in.
#pragma once

#include "base/error.h"
#include "cli/app/context.h"

namespace tollvane::cmd::checkin {

// The words after `checkin`.
base::Error Run(app::Context& ctx, const app::Words& words);

}  // namespace tollvane::cmd::checkin
