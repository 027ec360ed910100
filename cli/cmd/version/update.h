// `tollvane version update`: compares the running client with the newest
// release, shows what is new and runs the upgrade of its install method.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "cli/app/context.h"

namespace tollvane::cmd {

// Whether an upgrade command ran (never with --dry-run). `--check` answers
// through the exit status alone: an app::ExitStatus error.
base::Result<bool> updateRun(app::Context& ctx, const std::vector<std::string>& words);

// The run function of `version update`.
base::Error Update(app::Context& ctx, const std::vector<std::string>& words);

}  // namespace tollvane::cmd
