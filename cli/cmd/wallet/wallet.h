// `tollvane wallet`: the top-up history, the payment options the service
// offers, redemption keys, and `wallet topup`, which opens the dashboard's
// wallet page already signed in.
#pragma once

#include "base/error.h"
#include "cli/app/context.h"

namespace tollvane::cmd::wallet {

// The words after `wallet` (never `topup`, which the router sends to Topup).
base::Error Run(app::Context& ctx, const app::Words& words);

// The words after `wallet topup`.
base::Error Topup(app::Context& ctx, const app::Words& words);

}  // namespace tollvane::cmd::wallet
