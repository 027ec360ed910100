// The time windows of the usage and request-log commands: a duration back
// from now ("24h", "90m"), a day count ("7d") or Unix seconds. The two
// commands try the forms in different orders and word their errors apart.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "base/result.h"

namespace tollvane::cmd::stats {

using TimePoint = std::chrono::system_clock::time_point;

// `stats usage`: empty → 0; a duration; "<n>d"; Unix seconds not below 0.
base::Result<std::int64_t> parseUsageWindow(std::string_view text, TimePoint now);

// `stats log`: empty → 0; Unix seconds of either sign; "<n>d"; a duration.
base::Result<std::int64_t> parseLogWindow(std::string_view text, TimePoint now);

}  // namespace tollvane::cmd::stats
