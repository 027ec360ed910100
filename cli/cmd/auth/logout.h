// `tollvane auth logout`: deletes credentials.json and the credentials that
// tool launches left on the machine, under the credentials lock.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/app/context.h"

namespace tollvane::cmd {

base::Error Logout(app::Context& ctx, const std::vector<std::string>& args);

// Removes the persistent tool homes, calls the tool credential scrubbers and
// clears abandoned prepared homes; failures are printed as warnings.
void scrubToolCredentials(app::Context& ctx);

// Prepared homes under `sessionsDir` whose recorded owners have all ended
// (or, without an owner record, that are older than a minute) are removed;
// homes with a live owner stay (Codex profile copies are found through
// `store`'s folder). Returns the paths it could not remove.
std::vector<std::filesystem::path> removeAbandonedPreparedHomes(const std::filesystem::path& sessionsDir,
                                                                const config::Store& store,
                                                                const std::function<bool(int)>& alive);

}  // namespace tollvane::cmd
