// `tollvane feedback`: a bug report, feature request or other remark sent to
// the service. For people the report comes from options and the outcome is a
// sentence; for the desktop app (--stdin --format=json) it comes as one JSON
// object on standard input, so its text never appears in the process's
// arguments, and the outcome is one JSON line on standard output.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "cli/app/context.h"

namespace tollvane::cmd::feedback {

// The words after `feedback`.
base::Error Run(app::Context& ctx, const app::Words& words);

// One text as a JSON string (quotes included) with the outcome line's escaping.
std::string writeJSONString(std::string_view s);

// {"ok":false,"code":…,"message":…}
std::string jsonFailure(std::string_view code, std::string_view message);

}  // namespace tollvane::cmd::feedback
