// `tollvane events`: follows the account's live event stream and prints one
// line per event until Ctrl-C, or until the service refuses the session.
#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/app/context.h"
#include "sdk/api/events.h"

namespace tollvane::cmd::events {

base::Error Run(app::Context& ctx, const app::Words& words);

// Run without the signal handling: `stop` ends the stream as Ctrl-C would.
base::Error runWith(app::Context& ctx, const app::Words& words, std::stop_token stop,
                    api::EventStreamTiming timing = {});

// The --types value: blanks and tabs dropped wherever they stand, cut at
// commas, empty pieces left out.
std::vector<std::string> parseTypes(const std::string& csv);

}  // namespace tollvane::cmd::events
