// use.log: one line per launch, failed start, interrupt and exit, in the
// configuration directory; bounded in size and shared by concurrent clients
// through an exclusive lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "sdk/config/config.h"

namespace tollvane::tools {

inline constexpr std::uint64_t kUseLogCap = 1048576;  // trim when a line would pass this
inline constexpr std::uint64_t kUseLogTail = 524288;  // what a trim keeps

// "<RFC 3339 ms> pid=N tool=<exec> <event>\n"
std::string formatUseLogLine(std::chrono::system_clock::time_point t, int pid, const std::string& execName,
                             const std::string& event);

// Writes one line into the log at `path` under its lock, waiting for the lock
// as long as it takes (silent on every failure).
void writeUseLogLineTo(const std::filesystem::path& path, const std::string& line);

// Logs one event in the folder of `store`, waiting at most 500 ms for the
// writer.
void logToolExit(const config::Store& store, const std::string& execName, int pid, const std::string& event);
// "parent received signal %d (%s)".
void logToolSignal(const config::Store& store, const std::string& execName, int pid, int sig);

}  // namespace tollvane::tools
