/*
 * Reads a line byte by byte and handles Backspace and line ends itself, with raw mode on when the
 * input is a terminal.
 */
#include "cli/internal/cliprompt/hidden.h"

#include <optional>

#include "base/platform/console.h"
#include "base/platform/terminal_input.h"
#include "cli/internal/cliprompt/prompt_io.h"

namespace tollvane::cliprompt {

namespace {

// Drops the last UTF-8 character of the text.
void dropLastRune(std::string& s) {
  // Pops continuation bytes up to and including the character's first byte.
  while (!s.empty()) {
    const auto c = static_cast<unsigned char>(s.back());
    s.pop_back();
    if ((c & 0xC0) != 0x80) return;
  }
}

}  // namespace

base::Result<std::string> readHiddenLine(int fd) {
  std::optional<platform::RawMode> raw;
  if (platform::isTerminal(fd)) {
    auto mode = platform::RawMode::enable(fd);
    if (!mode.ok()) return mode.error();
    raw.emplace(std::move(*mode));
  }
  std::string text;
  bool any = false;
  for (;;) {
    char c;
    auto n = platform::readInput(fd, &c, 1);
    if (!n.ok()) return n.error();
    if (*n == 0) {
      // Only input that never held a byte is ErrEOF; text erased again still returns an empty
      // line.
      if (!any) return base::Error(ErrEOF);
      return text;
    }
    any = true;
    if (c == '\n' || c == '\r') return text;
    if (c == 0x7f || c == 0x08) {
      dropLastRune(text);
      continue;
    }
    if (c == 0x04 && raw && text.empty()) return base::Error(ErrEOF);  // Ctrl+D on an empty line
    // Counted in bytes and checked last, so a full line can still be ended or shortened.
    if (text.size() >= kMaxInputLine) return base::Error(ErrInputLineTooLong);
    text.push_back(c);
  }
}

}  // namespace tollvane::cliprompt
