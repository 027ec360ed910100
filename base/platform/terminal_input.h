// Unbuffered input from a file descriptor, and the key-reading terminal mode
// of full-screen pickers. Prompts read standard input byte by byte so that
// whatever follows the line they need stays there for the next reader.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include "base/result.h"

namespace tollvane::platform {

// One read of at most `n` bytes (retried when interrupted by a signal).
// 0 means end of input.
base::Result<std::size_t> readInput(int fd, char* buf, std::size_t n);

// Waits until `fd` has input (or end of input) to read, at most `timeout`.
// False when nothing arrived in time.
bool waitInput(int fd, std::chrono::milliseconds timeout);

// The terminal of `fd` in key mode until destroyed: no echo, no line editing,
// and Ctrl+C / Ctrl+Z arrive as keys instead of signals (a picker turns them
// into a cancellation). Output processing is left as it was.
class KeyMode {
 public:
  static base::Result<KeyMode> enable(int fd);
  KeyMode(KeyMode&&) noexcept;
  KeyMode& operator=(KeyMode&&) noexcept;
  KeyMode(const KeyMode&) = delete;
  KeyMode& operator=(const KeyMode&) = delete;
  ~KeyMode();
  void restore();

 private:
  KeyMode() = default;
  struct Saved;
  int fd_ = -1;
  Saved* saved_ = nullptr;
};

}  // namespace tollvane::platform
