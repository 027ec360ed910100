#include "cli/internal/procstate/procstate.h"

#include "base/platform/process.h"

namespace tollvane::procstate {

bool Alive(int pid) { return pid > 0 && platform::isAlive(pid); }

}  // namespace tollvane::procstate
