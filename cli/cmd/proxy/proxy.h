// `tollvane proxy`: runs the sanitizing reverse proxy as a standing local
// service (in the foreground, or detached with `sanitizer.pid` and
// `sanitizer.log`), stops it, shows its counters, and edits the detector
// settings of `sanitizer.json`.
#pragma once

#include <string>

#include "cli/app/context.h"

namespace tollvane::cmd::proxy {

// The help text of `tollvane proxy`.
std::string usageText();

// The dispatcher: start, stop, status, configure, help.
base::Error Run(app::Context& ctx, const app::Words& args);

base::Error proxyStart(app::Context& ctx, const app::Words& args);
base::Error proxyStop(app::Context& ctx, const app::Words& args);
base::Error proxyStatus(app::Context& ctx, const app::Words& args);

// The text after the last colon of an address, or the whole text.
std::string portOf(const std::string& address);

}  // namespace tollvane::cmd::proxy
