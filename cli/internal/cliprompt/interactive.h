// The console test and the errors every picker and prompt shares.
#pragma once

#include <string>

#include "base/error.h"

namespace tollvane::cliprompt {

// The user pressed Esc or Ctrl+C in a picker or prompt.
inline const base::Sentinel ErrPickCancelled{"pick cancelled"};
// No interactive console to show a picker on.
inline const base::Sentinel ErrPickUnavailable{"pick unavailable"};

// An error whose text is `message` and which unwraps to ErrPickUnavailable:
// a picker with no enabled row, or a row shown as unavailable was chosen.
base::Error unavailablePickerError(std::string message);

// Whether both standard input and standard output are an interactive console.
bool IsInteractive();

}  // namespace tollvane::cliprompt
