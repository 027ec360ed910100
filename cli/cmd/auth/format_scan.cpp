#include "cli/cmd/auth/format_scan.h"

#include <chrono>

#include "base/gofmt.h"

namespace tollvane::cmd {

bool scanForFormat(const std::vector<std::string>& args, std::string_view value) {
  const std::string eqLong = "--format=" + std::string(value), eqShort = "-format=" + std::string(value);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == eqLong || a == eqShort) return true;
    if ((a == "--format" || a == "-format") && i + 1 < args.size() && args[i + 1] == value) return true;
  }
  return false;
}

std::string unixToRFC3339(long long unixSeconds) {
  if (unixSeconds <= 0) return "";
  return base::formatRFC3339UTC(std::chrono::system_clock::time_point(std::chrono::seconds(unixSeconds)));
}

}  // namespace tollvane::cmd
