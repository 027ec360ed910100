// The `tollvane stats` packages: quota usage by day or model, the request
// log, and the public performance and upstream-health views.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/app/context.h"
#include "sdk/api/account.h"

namespace tollvane::cmd::stats {

base::Error RunUsage(app::Context& ctx, const app::Words& words);
base::Error RunLog(app::Context& ctx, const app::Words& words);
base::Error RunPerf(app::Context& ctx, const app::Words& words);
base::Error RunUpstream(app::Context& ctx, const app::Words& words);

// The usage layouts over the service's per-day records.
std::string renderPerDay(const std::vector<api::QuotaDay>& rows);
std::string renderPerModel(const std::vector<api::QuotaDay>& rows);

// One page of the request log as `stats log list` prints it.
std::string renderLogPage(const api::LogPage& page);

// The upstream report: one aligned line per provider, then its troubles.
std::string renderUpstream(const std::vector<api::UpstreamProvider>& providers);

}  // namespace tollvane::cmd::stats
