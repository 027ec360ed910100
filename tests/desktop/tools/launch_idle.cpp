// A program that waits until it is ended, whatever its arguments: copied
// under the sidecar's name, it stands for a tool session in the process
// table.
#include <unistd.h>

int main() {
  for (;;) pause();
}
