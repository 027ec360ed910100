// The console: interactive tests, raw key input, size.
#pragma once

#include <optional>

#include "base/result.h"

namespace tollvane::platform {

// Whether the file descriptor is a terminal (a console handle on Windows).
bool isTerminal(int fd);

struct TermSize { int cols = 0, rows = 0; };
std::optional<TermSize> terminalSize(int fd);

// Puts the terminal of `fd` into raw key input (no echo, no line buffering,
// signals still delivered) until destroyed; every exit path restores it.
class RawMode {
 public:
  static base::Result<RawMode> enable(int fd);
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
