/*
 * Stamps a log line with the current local time, using localtime_r so that threads do not share a
 * result buffer.
 */
#include "base/log_line.h"

#include <ctime>

namespace tollvane::base {

std::string stampedLogLine(std::string_view text) {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string out = stamp;
  out.append(text).push_back('\n');
  return out;
}

}  // namespace tollvane::base
