// The main of the in-process test programs. Each test hands its commands and
// launches a home of their own, so this process's environment is fixed once,
// here, and no test changes it:
// - local time is UTC and no proxy, language or colour setting of the
//   developer's shell reaches a test;
// - HOME and the XDG folders name an empty folder that no test may write in.
//   Anything found there at the end means a test reached this process's own
//   home instead of its context's, and the run fails.
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <system_error>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  for (const char* name : {"TOLLVANE_LANG", "LC_ALL", "LC_MESSAGES", "LANG", "NO_COLOR", "HTTP_PROXY", "http_proxy",
                           "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy"})
    ::unsetenv(name);
  tollvane::testsupport::TempDir guard;
  ::setenv("HOME", guard.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (guard.path() / ".config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (guard.path() / ".local" / "share").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (guard.path() / ".cache").c_str(), 1);

  int status = RUN_ALL_TESTS();
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(guard.path(), ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::cerr << "a test wrote into this process's own home: " << it->path().string() << "\n";
    status = 1;
  }
  return status;
}
