/*
 * Reads one line at a time, from a descriptor by single-byte reads or from a held string, and
 * reports both in the same LineRead form.
 */
#include "cli/internal/cliprompt/prompt_io.h"

#include "base/platform/terminal_input.h"

namespace tollvane::cliprompt {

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
    // Tested after the line feed and before the append, so a line of exactly 65536 bytes passes
    // and one more byte fails, with the rest of that line left unread.
    if (out.text.size() == kMaxInputLine) {
      out.text.clear();
      out.err = ErrInputLineTooLong;
      return out;
    }
    out.text.push_back(c);
  }
}

LineRead FdLineReader::readLine() { return readLineFromFd(fd_); }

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
