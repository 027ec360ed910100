// Lines read from a descriptor (a child's output pipe): a line ends at a
// newline, or at a carriage return when no newline is buffered (a progress
// line a tool redraws); the terminator is not part of the line. What follows
// the last terminator at the end of the stream is the last line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "base/result.h"

namespace tollvane::platform {

class LineReader {
 public:
  // Reads `fd` (not owned) in chunks of up to 64 KiB. A line that reaches
  // `maxLine` bytes without its end is handed on as it is, so the reader's
  // memory stays bounded.
  LineReader(int fd, std::size_t maxLine) : fd_(fd), maxLine_(maxLine) {}

  // The next line; nothing at the end of the stream; the read's error when
  // reading failed (what was buffered is dropped then).
  base::Result<std::optional<std::string>> next();

 private:
  // A whole line at the front of the buffer, taken off it.
  std::optional<std::string> buffered();

  int fd_;
  std::size_t maxLine_;
  std::string buf_;
  std::size_t start_ = 0;  // where the buffer's unread bytes begin
  bool ended_ = false;
};

}  // namespace tollvane::platform
