// `auth referral --format=json`: the invitation code, link, QR image and
// reward figures for the desktop app's account view.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "cli/app/context.h"

namespace tollvane::cmd {

base::Error ReferralMachine(app::Context& ctx, const std::vector<std::string>& args);

// The dashboard's sign-in page with ?aff=<code>; plain http only on a
// loopback host (a statusMachineError with code unavailable otherwise).
base::Result<std::string> buildInviteURL(const std::string& apiBase, const std::string& code);

}  // namespace tollvane::cmd
