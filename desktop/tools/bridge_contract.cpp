// Build tool: writes the bridge contract (the command and event table as
// JSON) for the front end's contract test.
//   bridge_contract <output .json>
#include <iostream>

#include "base/fs.h"
#include "base/json.h"
#include "desktop/src/shell/command_contract.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: bridge_contract <output .json>\n";
    return 2;
  }
  const std::string text = tollvane::base::goMarshal(tollvane::desktop::bridgeContractJSON(), "  ") + "\n";
  // A build file anyone may read, like the rest of the build.
  tollvane::base::WriteOptions options;
  options.mode = 0644;
  options.dirMode = 0755;
  if (auto err = tollvane::base::writeFileAtomic(argv[1], text, options)) {
    std::cerr << "bridge_contract: " << err.message() << "\n";
    return 1;
  }
  return 0;
}
