// `desktop-benchmark-catalog`: the reviewed harnesses with the relay models
// each may use, as one machine record.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "cli/app/context.h"
#include "sdk/api/account.h"

namespace tollvane::cmd {

base::Error BenchmarkCatalog(app::Context& ctx, const std::vector<std::string>& words);

// The record for a relay model catalogue: {"version":1,"harnesses":[…]}.
base::ojson benchmarkCatalog(const std::vector<api::RelayModel>& catalog);

}  // namespace tollvane::cmd
