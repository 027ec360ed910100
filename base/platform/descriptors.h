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

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace tollvane::platform {

// A second descriptor for the same open file or pipe end, not inherited by
// children and numbered above the standard streams, for a reader that owns
// and closes it on its own; -1 for -1 or when the copy fails.
int duplicateDescriptor(int fd);

// Closes `fd` (nothing for -1).
void closeDescriptor(int fd);

// Waits at most `timeout` for input on `fd`, then reads at most `n` bytes:
// nothing when no input came in time (or the read would block), 0 at the
// end of the stream, an error when the wait or the read failed.
base::Result<std::optional<std::size_t>> readWithin(int fd, char* buf, std::size_t n,
                                                    std::chrono::milliseconds timeout);

// Writes all of `bytes` to `fd`, waiting as the pipe needs. A reader that
// has gone makes it fail instead of ending this process (no SIGPIPE).
// False on any failure.
bool writeAll(int fd, std::string_view bytes);

// Opens `path` for appending, creating it owner-only (0600) when missing; the
// descriptor is not inherited by children. For a log that only its user may
// read, written in whole lines with writeAll and closed with closeDescriptor.
base::Result<int> openPrivateAppend(const std::filesystem::path& path);

// Opens an existing file for reading and writing at chosen offsets, not
// inherited by children; -1 when it cannot be opened.
int openForUpdate(const std::filesystem::path& path);

// The size of the open file; nothing when it cannot be read.
std::optional<std::uint64_t> descriptorSize(int fd);

// Reads exactly `n` bytes at offset `at` of the open file, leaving its
// position alone; false when fewer were there or the read failed.
bool readAllAt(int fd, char* buf, std::size_t n, std::uint64_t at);

// Writes all of `bytes` at offset `at` of the open file, leaving its
// position alone; false when the file took less.
bool writeAllAt(int fd, std::string_view bytes, std::uint64_t at);

// Cuts or extends the open file to `size` bytes; false on failure.
bool truncateDescriptor(int fd, std::uint64_t size);

}  // namespace tollvane::platform
