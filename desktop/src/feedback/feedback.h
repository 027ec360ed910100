// Feedback from the page, handed to the client (which holds the user's
// credentials) on standard input; its one-line outcome becomes success or a
// short code.
#pragma once

#include <string>
#include <string_view>

#include "desktop/src/shell_core/app.h"
#include "desktop/src/sidecar/command_error.h"

namespace tollvane::desktop {

// The outcome in the client's standard output: null, a passed-through code,
// or "feedback_failed".
base::Result<std::nullptr_t> read_feedback_outcome(std::string_view stdoutBytes);
base::Result<std::nullptr_t> send_feedback(AppHandle& app, const std::string& kind, const std::string& content,
                                           const std::string& contact, const std::string& page);

}  // namespace tollvane::desktop
