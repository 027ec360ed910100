// A line typed without echo (passwords, codes that must not stay on screen).
#pragma once

#include <string>

#include "base/result.h"

namespace tollvane::cliprompt {

// Reads one line from `fd` with the terminal's echo off (when `fd` is a
// terminal; otherwise as it comes). Backspace removes the last character;
// a carriage return or a line feed ends the line. End of input before any
// byte is ErrEOF; a line over kMaxInputLine is ErrInputLineTooLong. The
// terminal is restored on every way out.
base::Result<std::string> readHiddenLine(int fd);

}  // namespace tollvane::cliprompt
