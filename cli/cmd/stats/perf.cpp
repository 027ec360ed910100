// `tollvane stats perf`: per-model success rate, latency, throughput and
// request count over the last hours. Works signed out; the stored session is
// sent only to the gateway it belongs to.
#include <algorithm>

#include "base/flags.h"
#include "base/gofmt.h"
#include "base/url.h"
#include "cli/cmd/frame/frame.h"
#include "cli/cmd/stats/stats.h"
#include "cli/internal/i18n/i18n.h"
#include "sdk/config/config.h"

namespace tollvane::cmd::stats {

namespace {

using base::Error;

// A plain-http base would carry the session in the clear; only this machine
// may be reached that way.
Error checkExplicitBase(const std::string& gateway) {
  auto u = base::parseURL(gateway);
  if (u.ok() && u->scheme == "http" && !base::isLoopbackHost(u->hostname())) {
    return Error::New("--base: an http base is accepted only for a loopback host");
  }
  return {};
}

// The client on `gateway`: with the stored access token and user id when the
// base is the stored session's own gateway, anonymous otherwise.
base::Result<api::Client> perfClient(app::Context& ctx, const std::string& gateway) {
  auto creds = ctx.config.Load();
  if (!creds.ok()) {
    if (base::is(creds.error(), config::ErrNotLoggedIn)) return ctx.clients.forBase(gateway, "");
    return creds.error();
  }
  if (ctx.config.ResolveAPIBaseForBase(creds->APIBase) != gateway) return ctx.clients.forBase(gateway, "");
  api::Client c = ctx.clients.forBase(gateway, creds->AccessToken);
  c.WithUserID(creds->UserID);
  return c;
}

}  // namespace

Error RunPerf(app::Context& ctx, const app::Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "perf");
  std::int64_t* hours = fs.Int("hours", 24, "window in hours");
  std::string* baseOpt = fs.String("base", "",
                                   "gateway base URL (default: your gateway, else the public one); your session is "
                                   "sent only to your own gateway, and http only to a loopback host");
  if (Error e = frame::parseNoPositional(fs, words)) return e;
  if (*hours <= 0) *hours = 24;
  const std::string gateway = ctx.config.ResolveAPIBase(*baseOpt);
  const bool explicitBase = baseOpt->find_first_not_of(" \t\r\n") != std::string::npos;
  if (explicitBase) {
    if (Error e = checkExplicitBase(gateway)) return e;
  }
  auto c = perfClient(ctx, gateway);
  if (!c.ok()) return c.error();
  auto models = api::GetPerfSummary(*c, ctx.call(), *hours);
  if (!models.ok()) return models.error();
  if (models->empty()) {
    ctx.out << i18n::T("perf.none") << "\n";
    return {};
  }
  std::stable_sort(models->begin(), models->end(),
                   [](const api::ModelPerf& a, const api::ModelPerf& b) { return a.RequestCount > b.RequestCount; });
  ctx.out << i18n::Tf("perf.header", {*hours}) << "\n";
  for (const auto& m : *models) {
    ctx.out << "  " << base::padCells(frame::clean(m.ModelName), 30)
            << base::goSprintf("  succ=%5.1f%%  avg=%6dms  tps=%6.1f  n=%d\n",
                               {m.SuccessRate, m.AvgLatencyMs, m.AvgTps, m.RequestCount});
  }
  return {};
}

}  // namespace tollvane::cmd::stats
