// How many files and sockets this process may hold open at once.
#pragma once

#include <cstddef>

namespace tollvane::platform {

// Raises this process's soft limit on open descriptors to its hard limit (as
// far as the system allows one process), and returns the soft limit then in
// force. A server that holds several descriptors per connection asks this
// before it sizes its connection cap: the common default of 1,024 is far
// below what the hard limit usually allows. Children started afterwards
// inherit the raised limit. Where there is no such limit, a large number.
std::size_t raiseOpenFileLimit();

}  // namespace tollvane::platform
