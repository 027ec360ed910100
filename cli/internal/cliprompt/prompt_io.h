// Where pickers and prompts read and write: standard input (read byte by byte,
// never past the line a prompt needs), standard output, and the interactive
// test asked anew at every call. The prompts' own tests swap these for pipes
// and buffers with ScopedPromptIO; commands ask through their context's
// prompter instead.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tollvane::cliprompt {

// End of input: what a line read reports when the input has no more bytes.
inline const base::Sentinel ErrEOF{"EOF"};

struct PromptIO {
  int inFd = 0;   // read byte by byte, never buffered
  int outFd = 1;  // the terminal whose size the full-screen pickers use
  std::function<void(std::string_view)> write;  // ordinary output
  std::function<bool()> interactive;            // the console test
};

// The current streams (standard input, standard output, IsInteractive).
const PromptIO& promptIO();

// Installs other streams for its lifetime (unset members keep the defaults).
class ScopedPromptIO {
 public:
  explicit ScopedPromptIO(PromptIO io);
  ~ScopedPromptIO();
  ScopedPromptIO(const ScopedPromptIO&) = delete;
  ScopedPromptIO& operator=(const ScopedPromptIO&) = delete;

 private:
  PromptIO saved_;
};

// Writes through the current output writer.
void writeOut(std::string_view text);
bool interactiveNow();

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
// readLineFromFd of the current standard input.
LineRead readStdinLine();

// The line source of the text prompts (Line, Optional, YesNo …).
class LineReader {
 public:
  virtual ~LineReader() = default;
  virtual LineRead readLine() = 0;
};

// Lines of a file descriptor, read byte by byte (standard input by default),
// so that a picker reading the same descriptor afterwards loses nothing.
class FdLineReader : public LineReader {
 public:
  explicit FdLineReader(int fd = -1) : fd_(fd) {}  // -1: the current standard input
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

}  // namespace tollvane::cliprompt
