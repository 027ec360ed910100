// The open-descriptor limit through getrlimit/setrlimit.
#include <sys/resource.h>

#include <fstream>
#include <limits>

#include "base/platform/descriptors.h"

namespace tollvane::platform {

namespace {

// The most one process may be given, which an unlimited hard limit does
// not raise a soft limit past.
rlim_t perProcessMaximum() {
  std::ifstream in("/proc/sys/fs/nr_open");
  unsigned long long n = 0;
  if (in >> n && n > 0) return static_cast<rlim_t>(n);
  return 1u << 20;
}

}  // namespace

std::size_t raiseOpenFileLimit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 1024;
  rlim_t want = lim.rlim_max;
  if (want == RLIM_INFINITY) want = perProcessMaximum();
  if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < want) {
    rlimit raised = lim;
    raised.rlim_cur = want;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
  }
  if (lim.rlim_cur == RLIM_INFINITY) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(lim.rlim_cur);
}

}  // namespace tollvane::platform
