// `tollvane seller`: the channels a user sells on the marketplace. Listing,
// mounting by key or by a linked vendor account, upkeep, sales, the mount
// gates, and moving seller earnings to the main balance.
#pragma once

#include "base/error.h"
#include "cli/app/context.h"

namespace tollvane::cmd::seller {

// The words after `seller`.
base::Error Run(app::Context& ctx, const app::Words& words);

// The words after `seller add-key` and `seller add-oauth`: what the setup
// wizard hands its answers to, as if the user had typed them.
base::Error sellerAddKey(app::Context& ctx, const app::Words& words);
base::Error sellerAddOAuth(app::Context& ctx, const app::Words& words);

}  // namespace tollvane::cmd::seller
