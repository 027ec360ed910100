// The account's invitation material: code, link, QR image and figures; a
// signed-out answer is an ordinary result.
#pragma once

#include <string_view>

#include "base/json.h"
#include "desktop/src/shell_core/app.h"
#include "desktop/src/sidecar/command_error.h"

namespace tollvane::desktop {

inline constexpr std::size_t kReferralOutputCap = 49152;

base::Result<base::ojson> read_account_referral(std::string_view bytes);
base::Result<base::ojson> account_referral(AppHandle& app);

}  // namespace tollvane::desktop
