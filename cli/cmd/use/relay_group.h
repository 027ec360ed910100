// The routing group of a launch on an account session (the picker behind a
// bare --group) and the creation of a first relay key when the account has
// none.
#pragma once

#include <chrono>
#include <string>

#include "base/result.h"
#include "cli/app/context.h"
#include "sdk/config/config.h"

namespace tollvane::cmd {

base::Result<std::string> pickGroupInteractive(app::Context& ctx, const config::Credentials& creds);

base::Result<std::string> createDefaultRelayKeyInteractive(app::Context& ctx, config::Credentials& creds);
base::Result<std::string> createDefaultRelayKey(app::Context& ctx, config::Credentials& creds);

// "tollvane-cli-YYYYMMDD-HHMMSS" in local time.
std::string defaultRelayKeyName(std::chrono::system_clock::time_point now);

// The message of the session-expired error (shared with the launch).
base::Error sessionExpiredError();

}  // namespace tollvane::cmd
