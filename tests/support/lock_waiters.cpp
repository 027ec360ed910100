/*
 * Turns a path into the device and inode key that /proc/locks uses, looks for a waiting request
 * with that key, and polls this check every 5 ms until it holds or the time is up.
 */
#include "tests/support/lock_waiters.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/wait_until.h"

namespace tollvane::testsupport {

bool hasLockWaiter(const std::filesystem::path& path) {
  struct stat st {};
  // A file that does not exist yet has no waiter, so polling may begin before it is created.
  if (::stat(path.c_str(), &st) != 0) return false;
  // Lines read "1: -> OFDLCK ADVISORY  WRITE -1 fe:00:10953518 0 0": a waiting
  // request ("->") on device major:minor (hex) and inode.
  char file[64];
  std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    bool waiting = false;
    for (std::string w; words >> w;) {
      if (w == "->") waiting = true;
      // The arrow stands before the key, so the line of a lock that is held, which has none, does
      // not match.
      if (waiting && w == file) return true;
    }
  }
  return false;
}

bool waitForLockWaiter(const std::filesystem::path& path, std::chrono::milliseconds timeout) {
  if (waitUntil([&] { return hasLockWaiter(path); }, timeout, std::chrono::milliseconds(5))) return true;
  ADD_FAILURE() << "nothing ever waited for the lock on " << path;
  return false;
}

}  // namespace tollvane::testsupport
