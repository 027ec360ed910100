/*
 * Hands the name pointer on to platform::getenv, which does the lookup.
 */
#include "base/platform/process.h"
#include "tests/desktop/window_probe/env_probe.h"

namespace tollvane::desktop::gtk {

std::optional<std::string> probe_variable(const char* name) { return platform::getenv(name); }

}  // namespace tollvane::desktop::gtk
