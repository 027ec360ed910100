// The main of the test programs that run real outside tools. Before the
// first test, this process's environment (which a tool started without an
// environment of its own inherits) turns every tool's update check and
// self-update off and names a private folder as npm's global prefix and
// cache (tests/peers/no_self_update.h). Anything found installed in that
// prefix at the end means a tool still tried to install itself, and the run
// fails.
#include <iostream>

#include <gtest/gtest.h>

#include "tests/peers/no_self_update.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  namespace peers = tollvane::tools::peers;
  peers::noSelfUpdateForProcess();

  int status = RUN_ALL_TESTS();
  for (const auto& path : peers::NoSelfUpdate::get().globalInstalls()) {
    std::cerr << "a tool installed itself with npm's --global: " << path << "\n";
    status = 1;
  }
  return status;
}
