#include <cstdio>

int main(int argc, char** argv) {
  std::fputs("tollvane: not built yet\n", stderr);
  return 1;
}
