// Quantities written compactly for people reading a terminal.
#pragma once

#include <chrono>
#include <string>

namespace tollvane::cliout {

// A compact age or uptime in its largest whole unit: "59s", "5m", "23h",
// "2d". Every count is cut down, never rounded; a negative span counts as 0.
std::string humanDuration(std::chrono::seconds d);

}  // namespace tollvane::cliout
