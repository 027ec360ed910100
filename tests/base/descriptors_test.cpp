#include "base/platform/descriptors.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "base/fs.h"
#include "tests/support/temp_dir.h"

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

// A private log is created owner-only and each open adds to its end,
// keeping what earlier opens wrote.
TEST(Descriptors, APrivateAppendFileIsOwnerOnlyAndKeepsItsLines) {
  testsupport::TempDir dir;
  const auto path = dir / "app.log";
  for (const std::string line : {"one\n", "two\n"}) {
    auto fd = openPrivateAppend(path);
    ASSERT_TRUE(fd) << fd.error().message();
    EXPECT_TRUE(writeAll(*fd, line));
    closeDescriptor(*fd);
  }
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(base::readFile(path).value_or(""), "one\ntwo\n");
  // A folder that is missing is an error, not a descriptor.
  EXPECT_FALSE(openPrivateAppend(dir / "missing" / "app.log"));
}

// Reads and writes at an offset, the size and a cut, on one descriptor.
TEST(Descriptors, OffsetReadsWritesAndTruncationRoundTrip) {
  testsupport::TempDir dir;
  const auto path = dir / "data";
  EXPECT_EQ(openForUpdate(path), -1) << "an update needs an existing file";
  ASSERT_FALSE(base::writeFileAtomic(path, "0123456789"));
  const int fd = openForUpdate(path);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(descriptorSize(fd), std::optional<std::uint64_t>(10));
  std::string got(4, '\0');
  ASSERT_TRUE(readAllAt(fd, got.data(), got.size(), 6));
  EXPECT_EQ(got, "6789");
  EXPECT_FALSE(readAllAt(fd, got.data(), got.size(), 8)) << "only two bytes are there";
  ASSERT_TRUE(writeAllAt(fd, "ab", 2));
  ASSERT_TRUE(writeAllAt(fd, "XY", 12));  // past the end: the gap reads as zero bytes
  EXPECT_EQ(descriptorSize(fd), std::optional<std::uint64_t>(14));
  ASSERT_TRUE(truncateDescriptor(fd, 5));
  EXPECT_EQ(descriptorSize(fd), std::optional<std::uint64_t>(5));
  closeDescriptor(fd);
  EXPECT_EQ(base::readFile(path).value_or(""), "01ab4");
  EXPECT_EQ(descriptorSize(-1), std::nullopt);
  EXPECT_FALSE(truncateDescriptor(-1, 0));
}

}  // namespace
}  // namespace tollvane::platform
