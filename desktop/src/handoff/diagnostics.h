// The self-check of one client target: the command-line client's `doctor`
// run as the sidecar in the user's language, and its report read from the
// sidecar's output and handed on to the page exactly as it was read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "desktop/src/shell_core/app.h"
#include "desktop/src/sidecar/command_error.h"
#include "desktop/src/targets/host.h"

namespace tollvane::desktop::handoff {

struct DiagnosticCheck {
  std::string section;
  std::string name;
  std::string status;
  std::string detail;  // empty when absent
  std::string hint;    // empty when absent
};

struct DiagnosticReport {
  std::uint32_t version = 0;
  std::string status;
  std::vector<DiagnosticCheck> checks;
};

// One JSON object and only white space around it: "version" (an integer of
// 0 to 2^32-1), "status" (text) and "checks" (a list of checks with
// "section", "name", "status" and optional "detail" and "hint", all texts).
// Other keys are skipped; a repeated key, a null or a wrong type fails. No
// value is judged. Nothing on failure.
std::optional<DiagnosticReport> read_diagnostic_report(std::string_view text);

// {"version":…,"status":…,"checks":[{"section","name","status","detail","hint"}…]}
// with the keys in that order, "detail" and "hint" always written.
base::ojson diagnostic_report_json(const DiagnosticReport& report);

// The tool word `doctor` gets for the target: the tool of a cli target, the
// agent of a web agent, nothing for any other kind.
std::optional<std::string> doctor_tool_name(const targets::TargetSpec& spec);

// `doctor --format=json [tool]` with TOLLVANE_LANG set to `language`: the
// report whatever the exit status; when it does not read, "unavailable" after
// exit 0 and "diagnostics_failed" otherwise. "invalid_request" for another
// language or an unknown target; the runner's codes pass through.
base::Result<base::ojson> target_diagnostics(AppHandle& app, const targets::TargetHost& host,
                                             const std::string& targetId, const std::string& language);

}  // namespace tollvane::desktop::handoff
