#include <iostream>
#include <string>
#include <vector>

#include "cli/app/entry.h"
#include "cli/internal/cliprompt/interactive.h"
#include "base/platform/console.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  tollvane::app::Context ctx{std::cin, std::cout, std::cerr, tollvane::platform::isTerminal(0),
                             tollvane::platform::isTerminal(1)};
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int status = tollvane::app::Main(ctx, args);
  std::cout.flush();
  std::cerr.flush();
  return status;
}
