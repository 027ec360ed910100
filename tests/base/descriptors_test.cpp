#include "base/platform/descriptors.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

namespace tollvane::platform {
namespace {

// The soft limit is raised to the hard one (the common 1,024 is far below
// what a server with a few descriptors per connection needs).
TEST(Descriptors, TheSoftLimitIsRaisedToTheHardLimit) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  if (saved.rlim_max == RLIM_INFINITY || saved.rlim_max <= 256) GTEST_SKIP() << "no finite hard limit above 256";
  rlimit low = saved;
  low.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  const std::size_t now = raiseOpenFileLimit();
  rlimit after{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(after.rlim_cur, saved.rlim_max);
  EXPECT_EQ(now, static_cast<std::size_t>(saved.rlim_max));
}

}  // namespace
}  // namespace tollvane::platform
