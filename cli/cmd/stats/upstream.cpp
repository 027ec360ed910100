// `tollvane stats upstream`: the health of the AI providers behind the
// relay, public and never sent with a session.
#include <algorithm>

#include "base/flags.h"
#include "base/gofmt.h"
#include "cli/cmd/frame/frame.h"
#include "cli/cmd/stats/stats.h"
#include "cli/internal/i18n/i18n.h"
#include "sdk/config/config.h"

namespace tollvane::cmd::stats {

namespace {

using base::Error;

struct Indicator {
  const char* badge;
  const char* labelKey;
};

Indicator indicator(const std::string& value) {
  if (value == "none") return {"[ ok ]", "upstream.ind_none"};
  if (value == "minor") return {"[warn]", "upstream.ind_minor"};
  if (value == "major") return {"[down]", "upstream.ind_major"};
  if (value == "critical") return {"[down]", "upstream.ind_critical"};
  return {"[ ?  ]", "upstream.ind_unknown"};
}

// A status word as a phrase: "degraded_performance" → "degraded performance".
std::string humanize(std::string text) {
  std::replace(text.begin(), text.end(), '_', ' ');
  return frame::clean(text);
}

}  // namespace

std::string renderUpstream(const std::vector<api::UpstreamProvider>& providers) {
  std::vector<std::string> names;
  std::size_t width = 0;
  for (const auto& p : providers) {
    names.push_back(frame::clean(p.Name));
    width = std::max(width, base::displayWidth(names.back()));
  }
  const std::string indent(8, ' ');
  std::string out;
  for (std::size_t i = 0; i < providers.size(); ++i) {
    const api::UpstreamProvider& p = providers[i];
    const Indicator ind = indicator(p.Indicator);
    out += std::string(ind.badge) + "  " + base::padCells(names[i], width) + "  " + i18n::T(ind.labelKey) + "\n";
    std::vector<const api::UpstreamComponent*> troubled;
    for (const auto& c : p.Components)
      if (c.Status != "operational") troubled.push_back(&c);
    const bool details = (p.Indicator != "none" && !p.Indicator.empty()) || !troubled.empty() || !p.Incidents.empty();
    if (!details) continue;
    if (const std::string d = frame::clean(p.Description); !d.empty()) out += indent + d + "\n";
    for (const auto* c : troubled) out += indent + "- " + frame::clean(c->Name) + ": " + humanize(c->Status) + "\n";
    for (const auto& inc : p.Incidents) {
      out +=
          indent + "! " + frame::clean(inc.Name) + " (" + humanize(inc.Status) + " / " + humanize(inc.Impact) + ")\n";
    }
  }
  return out;
}

Error RunUpstream(app::Context& ctx, const app::Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "upstream");
  std::string* baseOpt = fs.String("base", "", "gateway base URL (default: your gateway, else the public one)");
  if (Error e = frame::parseNoPositional(fs, words)) return e;
  api::Client c = ctx.clients.forBase(ctx.config.ResolveAPIBase(*baseOpt), "");
  auto providers = api::GetUpstreamStatus(c, ctx.call());
  if (!providers.ok()) return providers.error();
  if (providers->empty()) {
    ctx.out << i18n::T("upstream.none") << "\n";
    return {};
  }
  ctx.out << renderUpstream(*providers);
  return {};
}

}  // namespace tollvane::cmd::stats
