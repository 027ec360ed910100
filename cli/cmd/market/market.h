// The marketplace commands reached through `tollvane market`: buyer demands,
// disputes between users, and abuse reports (which work signed out too).
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "cli/app/context.h"

namespace tollvane::cmd::market {

base::Error RunDemand(app::Context& ctx, const app::Words& words);
base::Error RunDispute(app::Context& ctx, const app::Words& words);
base::Error RunReport(app::Context& ctx, const app::Words& words);

// A price ceiling in quota units per million tokens: "$%.2f/1M tok" with a
// known quota per dollar, else "%d quota/1M tok".
std::string priceCeiling(std::int64_t quota, double quotaPerUnit);

// Who stands on each side of a dispute, seen by `viewer` (0: unknown).
std::string partyText(std::int64_t viewer, std::int64_t opener, std::int64_t counterparty);

}  // namespace tollvane::cmd::market
