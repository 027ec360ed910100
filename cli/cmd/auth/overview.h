// `auth overview --format=json`: the balance and 30 days of spending (per
// day, top models, recent requests) for the desktop app's account view.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "cli/app/context.h"
#include "sdk/api/account.h"

namespace tollvane::cmd {

base::Error OverviewMachine(app::Context& ctx, const std::vector<std::string>& args);

// The four service calls of the overview.
struct overviewClient {
  std::function<base::Result<api::SelfData>(const base::Context&)> GetSelf;
  std::function<base::Result<api::StatusData>(const base::Context&)> GetStatus;
  std::function<base::Result<api::LogPage>(const base::Context&, const api::LogFilter&)> ListUserLogs;
  std::function<base::Result<std::vector<api::QuotaDay>>(const base::Context&, std::int64_t, std::int64_t)>
      UserQuotaDates;
};
overviewClient overviewClientFor(const api::Client& c);

// Builds the record for the 30 local calendar days ending with `now`'s day
// and writes it; failures are statusMachineError values.
base::Error runOverviewMachine(const base::Context& ctx, const overviewClient& c,
                               std::chrono::system_clock::time_point now, std::ostream& out);

}  // namespace tollvane::cmd
