#include <iostream>
#include <string>
#include <vector>

#include "cli/app/entry.h"
#include "cli/app/real_context.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  tollvane::app::RealContext real(std::cin, std::cout, std::cerr);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int status = tollvane::app::Main(real.context(), args);
  std::cout.flush();
  std::cerr.flush();
  return status;
}
