// The fixed safety rules around every provider call: applications that hold
// credentials, control a shell or grant privacy permissions are refused;
// text in which the sanitizer's built-in detectors find a credential is
// never typed, pasted or set; and every text an observation returns loses
// its terminal controls and has detected credentials masked.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/internal/computeruse/records.h"
#include "sdk/sanitizer/detector.h"

namespace tollvane::computeruse {

// An "app_blocked" error for an application on the blocked table, else none.
base::Error blockedAppError(const App& app);

// The built-in detectors' matches in the text, in order of position.
std::vector<sanitizer::Match> sensitiveMatches(std::string_view text);

// A "sensitive_text" error naming the detectors that matched, else none.
base::Error rejectSensitiveText(std::string_view text);

// The text without terminal controls, each detected credential replaced by
// "[REDACTED:<detector>]".
std::string redactSensitiveText(std::string_view text);

// Each line passed through the terminal-text cleaner; line feeds survive.
std::string sanitizeObservedText(std::string_view text);

// Every observed text of the state redacted; roles, actions, frames,
// numbers and the screenshot path left as they are.
State redactState(State state);

// The error as a record for a state: a coded error keeps its code; any other
// becomes "internal_error". The message is redacted either way.
Error codedError(const base::Error& err);

}  // namespace tollvane::computeruse
