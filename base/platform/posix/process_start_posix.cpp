// A process's start time from /proc: its start in clock ticks after boot
// (field 22 of /proc/<pid>/stat) plus the boot time of /proc/stat.
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/platform/process.h"

namespace tollvane::platform {

namespace {

std::optional<std::uint64_t> boot_time() {
  std::ifstream f("/proc/stat");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("btime ", 0) != 0) continue;
    try {
      return std::stoull(line.substr(6));
    } catch (...) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> processStartTime(int pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(f, stat)) return std::nullopt;
  // The command name in parentheses may hold blanks and parentheses itself.
  auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(stat.substr(close + 1));
  std::string field;
  // Fields after the name start at 3 (state); the start time is field 22.
  for (int i = 3; i <= 22; ++i) {
    if (!(rest >> field)) return std::nullopt;
  }
  const long ticks = ::sysconf(_SC_CLK_TCK);
  auto boot = boot_time();
  if (ticks <= 0 || !boot) return std::nullopt;
  try {
    return *boot + std::stoull(field) / static_cast<std::uint64_t>(ticks);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace tollvane::platform
