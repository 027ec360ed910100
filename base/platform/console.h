// The console: interactive tests, raw key input, size.
#pragma once

#include <optional>

#include "base/result.h"

namespace tollvane::platform {

// Whether the file descriptor is a terminal (a console handle on Windows).
bool isTerminal(int fd);

struct TermSize {
  int cols = 0, rows = 0;
};
std::optional<TermSize> terminalSize(int fd);

// Puts the terminal of `fd` into raw key input (no echo, no line buffering,
// signals still delivered) until destroyed; every exit path restores it.
class RawMode {
 public:
  // Ctrl+C still raises SIGINT here; KeyMode (terminal_input.h) delivers it
  // as a key instead.
  static base::Result<RawMode> enable(int fd);
  // Whether the mode is still in force (not yet restored).
  bool active() const { return saved_ != nullptr; }
  RawMode(RawMode&&) noexcept;
  RawMode& operator=(RawMode&&) noexcept;
  RawMode(const RawMode&) = delete;
  ~RawMode();
  void restore();

 private:
  RawMode() = default;
  struct Saved;
  int fd_ = -1;
  Saved* saved_ = nullptr;
};

}  // namespace tollvane::platform
