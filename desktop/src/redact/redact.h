// Secrets out of text that a child process wrote (the client's standard
// error, an agent's transcript) before the app examines, keeps or shows it.
// Both functions are pure; their patterns are built once and shared.
#pragma once

#include <string>
#include <string_view>

namespace tollvane::desktop {

// The first 4096 bytes as UTF-8 (bad sequences as U+FFFD), control
// characters but tab and newline dropped, and credential assignments,
// bearer and authorization values and relay keys replaced by "[REDACTED]".
std::string redact_text(std::string_view bytes);

// redact_text, then the user information of http(s) URLs and well-known
// token formats replaced as well.
std::string redact_all(std::string_view bytes);

}  // namespace tollvane::desktop
