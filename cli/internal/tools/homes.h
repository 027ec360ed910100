// Internal steps of prepared homes, exposed for tests. The public interface
// is in writers.h.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

#include "cli/internal/tools/tool.h"
#include "sdk/config/config.h"

namespace tollvane::tools {

namespace fs = std::filesystem;

// ErrIsLink when the root of prepared homes is a link: homes are created,
// swept and removed below the root, so a link would take all that to
// wherever it points. Nothing otherwise (a missing root included).
base::Error refuseLinkedPreparedHomeRoot(const fs::path& root);

std::vector<int> readPreparedHomeOwners(const fs::path& home);
// `processAlive` tells whether an owner recorded in the home still runs.
bool preparedHomeIsStale(const fs::path& home, const fs::directory_entry& entry,
                         std::chrono::system_clock::time_point now, const std::function<bool(int)>& processAlive);
// A linked root is never walked: nothing is condemned.
std::vector<fs::path> condemnStalePreparedHomes(const fs::path& root, std::chrono::system_clock::time_point now,
                                                const std::function<bool(int)>& processAlive);
// Condemns stale homes and removes them in a background task; gives the
// condemned paths.
std::vector<fs::path> sweepStalePreparedHomes(const fs::path& root, const LaunchEnv& launchEnv);

}  // namespace tollvane::tools
