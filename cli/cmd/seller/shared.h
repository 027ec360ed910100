// What every seller sub-command shares: the client from the stored session,
// the error classification, the type resolution, the eligibility checklist
// and the dashboard address.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "cli/app/context.h"
#include "cli/cmd/frame/frame.h"
#include "sdk/api/seller.h"

namespace tollvane::cmd::seller {

using app::Context;
using app::Words;
using base::Error;

// The stored session and its client: not signed in gives the not-logged-in
// text, any other read failure is returned unchanged.
base::Result<frame::Session> sellerClient(Context& ctx);

// A rejected session (401) or a refused account/status read becomes the
// session-expired text; everything else is returned unchanged.
base::Error classifySellerErr(const base::Error& err);

// The canonical type of an alias, or seller.unknown_channel_type.
base::Result<std::string> resolveSellerType(const std::string& alias);
std::vector<std::string> sellerTypeChoices();

// "Marketplace eligibility:" and the six gates with [x] / [ ].
void renderEligibility(Context& ctx, const api::SellerEligibility& e);

// The web dashboard origin of the stored API base (not the region-resolved one).
std::string dashboardOrigin(const frame::Session& s);

// The checklist, the fix hint and the dashboard line of a refused mount, and
// seller.not_eligible_error to end the command with.
base::Error notEligible(Context& ctx, const frame::Session& s, const api::SellerEligibility& e);

// The label shown for a channel's type.
std::string channelTypeLabel(const std::string& kindSlug);

// The handlers of the sub-commands, each with the words after its word.
base::Error sellerList(Context& ctx, const Words& words);
base::Error sellerWithdraw(Context& ctx, const Words& words);
base::Error sellerUpdate(Context& ctx, const Words& words);
base::Error sellerRemove(Context& ctx, const Words& words);
base::Error sellerRefresh(Context& ctx, const Words& words);
base::Error sellerSales(Context& ctx, const Words& words);
base::Error sellerEligibility(Context& ctx, const Words& words);

}  // namespace tollvane::cmd::seller
