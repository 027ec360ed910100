// `tollvane account subscription` (also `account plans`, `account self`,
// `account preference`): the plans on offer, the user's own subscriptions
// and the billing preference.
#pragma once

#include <string>

#include "base/error.h"
#include "cli/app/context.h"
#include "sdk/api/subscription.h"

namespace tollvane::cmd::subscription {

// The words after `subscription` (or the whole words for plans/self/preference).
base::Error Run(app::Context& ctx, const app::Words& words);

// "1 month", "86400s", "day", "12 months".
std::string planLength(const api::SubscriptionPlan& p);

}  // namespace tollvane::cmd::subscription
