// Where pickers and prompts read and write, passed to every call: the input
// descriptor (read byte by byte, never past the line a prompt needs), the
// output, and whether the full-screen faces may be shown. Commands get theirs
// from the context's prompter; the prompts' own tests use pipes and buffers.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tollvane::cliprompt {

// End of input: what a line read reports when the input has no more bytes.
inline const base::Sentinel ErrEOF{"EOF"};

// One line read: the bytes before the line feed (a carriage return before it
// stays) and the read error (ErrEOF at end of input), possibly both.
struct LineRead {
  std::string text;
  base::Error err;
};

// A typed answer is a number, a name or a code: a line longer than this is
// refused rather than held in memory without end.
inline constexpr std::size_t kMaxInputLine = 64 * 1024;
inline const base::Sentinel ErrInputLineTooLong{"input line too long"};

// Reads `fd` one byte at a time up to a line feed (not included) or a read
// error, leaving everything after the line unread. A line of more than
// kMaxInputLine bytes gives ErrInputLineTooLong and no text.
LineRead readLineFromFd(int fd);

// The line source of the text prompts (Line, Optional, YesNo …).
class LineReader {
 public:
  virtual ~LineReader() = default;
  virtual LineRead readLine() = 0;
};

// Lines of a file descriptor, read byte by byte, so that a picker reading
// the same descriptor afterwards loses nothing.
class FdLineReader : public LineReader {
 public:
  explicit FdLineReader(int fd) : fd_(fd) {}
  LineRead readLine() override;

 private:
  int fd_;
};

// Lines of a fixed text (tests, scripted answers).
class StringLineReader : public LineReader {
 public:
  explicit StringLineReader(std::string text) : text_(std::move(text)) {}
  LineRead readLine() override;

 private:
  std::string text_;
  std::size_t pos_ = 0;
};

struct PromptIO {
  int inFd = -1;                                // read byte by byte, never buffered; -1: no input
  int outFd = -1;                               // the terminal whose size the full-screen faces use; -1: none
  std::function<void(std::string_view)> write;  // ordinary output
  bool interactive = false;                     // a console on both sides: full-screen faces

  void print(std::string_view text) const {
    if (write) write(text);
  }
  LineRead readLine() const { return readLineFromFd(inFd); }
};

}  // namespace tollvane::cliprompt
