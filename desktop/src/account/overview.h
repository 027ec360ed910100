// The account's 30-day usage summary, read whole or refused whole.
#pragma once

#include <string_view>

#include "base/json.h"
#include "desktop/src/shell_core/app.h"
#include "desktop/src/sidecar/command_error.h"

namespace tollvane::desktop {

inline constexpr std::size_t kOverviewOutputCap = 131072;

// The view: range_days, generated_at, balance_usd, totals, trend, top_models, recent.
base::Result<base::ojson> read_account_overview(std::string_view bytes);
base::Result<base::ojson> account_overview(AppHandle& app);

}  // namespace tollvane::desktop
