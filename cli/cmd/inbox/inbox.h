// The `tollvane inbox` packages: direct messages between two users (`dm`)
// and the service's in-app notifications (`notify`).
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "cli/app/context.h"
#include "sdk/api/inbox.h"

namespace tollvane::cmd::inbox {

base::Error RunDM(app::Context& ctx, const app::Words& words);
base::Error RunNotify(app::Context& ctx, const app::Words& words);

// Who is on the other side of a thread, seen by `viewer` (0: unknown, both
// sides are named).
std::string threadCounterpart(std::int64_t viewer, const api::DMThread& t);

}  // namespace tollvane::cmd::inbox
