// Whether a process id names a running process.
#pragma once

namespace tollvane::procstate {

// False for ids of 0 or less and for processes the system does not know (a
// finished, unreaped child counts as gone); true otherwise.
bool Alive(int pid);

}  // namespace tollvane::procstate
