// Internal steps of prepared homes, exposed for tests. The public interface
// is in writers.h.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

#include "sdk/config/config.h"

namespace tollvane::tools {

namespace fs = std::filesystem;

std::vector<int> readPreparedHomeOwners(const fs::path& home);
bool preparedHomeIsStale(const fs::path& home, const fs::directory_entry& entry,
                         std::chrono::system_clock::time_point now);
std::vector<fs::path> condemnStalePreparedHomes(const fs::path& root, std::chrono::system_clock::time_point now);
// Condemns stale homes and removes them in a background task; gives the
// condemned paths.
std::vector<fs::path> sweepStalePreparedHomes(const fs::path& root, const config::Store& store);
// Replaces the liveness check of owner process ids (nullptr: the real one).
void setProcessAliveForTesting(std::function<bool(int)> fn);

}  // namespace tollvane::tools
