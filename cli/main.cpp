#include <iostream>
#include <string>
#include <vector>

#include "cli/wiring/entry.h"
#include "cli/wiring/real_context.h"
#include "cli/wiring/signalled_run.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  tollvane::app::RealContext real(std::cin, std::cout, std::cerr);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  int status = 0;
  {
    const tollvane::app::SignalledRun run(real.context());
    status = run.exitStatus(tollvane::app::Main(real.context(), args));
  }
  std::cout.flush();
  std::cerr.flush();
  return status;
}
