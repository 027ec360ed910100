// The running system's names, checked against what the kernel reports.
#include <sys/utsname.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/platform/os.h"
#include "base/strings.h"

namespace tollvane::platform {
namespace {

TEST(CurrentOS, MatchesTheKernel) {
  utsname u{};
  ASSERT_EQ(uname(&u), 0);
  // The kernel's Linux becomes linux here, so the name under test must be lower case.
  EXPECT_EQ(currentOS(), base::toLowerASCII(u.sysname));
  EXPECT_FALSE(isWindows(currentOS()));
}

TEST(CurrentArch, MatchesTheMachine) {
  utsname u{};
  ASSERT_EQ(uname(&u), 0);
  const std::map<std::string, std::string> names = {
      {"x86_64", "amd64"}, {"aarch64", "arm64"}, {"arm64", "arm64"}, {"i686", "386"}, {"i386", "386"}};
  auto it = names.find(u.machine);
  // A machine the table lacks, such as riscv64, skips the test instead of failing it.
  if (it == names.end()) GTEST_SKIP() << "no name for " << u.machine;
  // uname describes the kernel, not this program: a 32-bit build under x86_64 would be compared
  // with amd64.
  if (sizeof(void*) == 4 && it->second != "386") GTEST_SKIP() << "a 32-bit build on a 64-bit kernel";
  EXPECT_EQ(currentArch(), it->second);
}

TEST(IsWindows, OnlyTheExactName) {
  // The match is case-sensitive, so Windows with a capital is refused.
  const struct {
    std::string_view os;
    bool windows;
  } cases[] = {{"windows", true}, {"linux", false}, {"darwin", false}, {"Windows", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(isWindows(c.os), c.windows) << c.os;
}

}  // namespace
}  // namespace tollvane::platform
