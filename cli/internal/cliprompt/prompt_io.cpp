#include "cli/internal/cliprompt/prompt_io.h"

#include <iostream>

#include "base/platform/terminal_input.h"
#include "cli/internal/cliprompt/interactive.h"

namespace tollvane::cliprompt {

namespace {

PromptIO defaults() {
  PromptIO io;
  io.write = [](std::string_view s) {
    std::ostream& out = std::cout;
    out.write(s.data(), static_cast<std::streamsize>(s.size()));
    out.flush();
  };
  io.interactive = [] { return IsInteractive(); };
  return io;
}

PromptIO& current() {
  static PromptIO io = defaults();
  return io;
}

}  // namespace

const PromptIO& promptIO() { return current(); }

ScopedPromptIO::ScopedPromptIO(PromptIO io) : saved_(current()) {
  PromptIO d = defaults();
  if (!io.write) io.write = d.write;
  if (!io.interactive) io.interactive = d.interactive;
  current() = std::move(io);
}

ScopedPromptIO::~ScopedPromptIO() { current() = std::move(saved_); }

void writeOut(std::string_view text) { current().write(text); }
bool interactiveNow() { return current().interactive(); }

LineRead readLineFromFd(int fd) {
  LineRead out;
  char c;
  for (;;) {
    auto n = platform::readInput(fd, &c, 1);
    if (!n) {
      out.err = n.error();
      return out;
    }
    if (*n == 0) {
      out.err = ErrEOF;
      return out;
    }
    if (c == '\n') return out;
    if (out.text.size() == kMaxInputLine) {
      out.text.clear();
      out.err = ErrInputLineTooLong;
      return out;
    }
    out.text.push_back(c);
  }
}

LineRead readStdinLine() { return readLineFromFd(current().inFd); }

LineRead FdLineReader::readLine() { return readLineFromFd(fd_ < 0 ? current().inFd : fd_); }

LineRead StringLineReader::readLine() {
  LineRead out;
  if (pos_ >= text_.size()) {
    out.err = ErrEOF;
    return out;
  }
  std::size_t nl = text_.find('\n', pos_);
  if (nl == std::string::npos) {
    out.text = text_.substr(pos_);
    pos_ = text_.size();
    out.err = ErrEOF;
    return out;
  }
  out.text = text_.substr(pos_, nl - pos_);
  pos_ = nl + 1;
  return out;
}

}  // namespace tollvane::cliprompt
