// `tollvane auth status`: who is signed in, the quota and the relay health for
// a person; with --format=json the one-line status record of the desktop app.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "cli/app/context.h"
#include "sdk/config/config.h"

namespace tollvane::cmd {

// Output on standard output; warnings on standard error.
base::Error Status(app::Context& ctx, const std::vector<std::string>& args);

// The machine record; a failure is a statusMachineError.
base::Error statusMachine(app::Context& ctx, bool includeBalance);

// "**$%.2f** remaining   **$%.2f** used" with the starred spans in bold.
std::string styledQuota(double remaining, double used);

// The relay health line(s) for the session (the caller holds the lock). A
// stopped run prints none and gets its stop back, so that it is not taken
// for a status shown.
base::Error printRelayHealth(app::Context& ctx, config::Credentials& creds);

// The dashboard address the wallet link starts with, from the stored base.
std::string topupBase(const std::string& storedBase);

}  // namespace tollvane::cmd
