// `tollvane auth status`: who is signed in, the quota and the relay health for
// a person; with --format=json the one-line status record of the desktop app.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "base/error.h"
#include "sdk/config/config.h"

namespace tollvane::cmd {

// Output on cliout::Out(); `err` receives warnings.
base::Error Status(const std::vector<std::string>& args, std::ostream& err);

// The machine record; a failure is a statusMachineError.
base::Error statusMachine(bool includeBalance, std::ostream& err);

// "**$%.2f** remaining   **$%.2f** used" with the starred spans in bold.
std::string styledQuota(double remaining, double used);

// The relay health line(s) for the session (the caller holds the lock).
void printRelayHealth(config::Credentials& creds, std::ostream& err);

// The dashboard address the wallet link starts with, from the stored base.
std::string topupBase(const std::string& storedBase);

}  // namespace tollvane::cmd
