// One write to a pipe whose reader may be gone, shared by the POSIX files of
// base/platform.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace tollvane::platform::posix {

// ::write without letting SIGPIPE end this process: the signal is blocked
// for the call and a SIGPIPE raised by it is taken off the pending set.
// errno is as the write left it.
ssize_t writeNoSigpipe(int fd, const char* p, std::size_t n);

}  // namespace tollvane::platform::posix
