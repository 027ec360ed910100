// `tollvane market demand`: the public feed of demands and the user's own,
// one demand in detail, posting, cancelling and deleting.
#include "base/flags.h"
#include "base/gofmt.h"
#include "cli/cmd/frame/frame.h"
#include "cli/cmd/market/ids.h"
#include "cli/cmd/market/market.h"
#include "cli/internal/i18n/i18n.h"
#include "sdk/api/account.h"
#include "sdk/api/market.h"

namespace tollvane::cmd::market {

namespace {

using app::Context;
using app::Words;
using base::Error;

// The service's quota per dollar, or 0 when it cannot be had (ceilings are
// then shown in quota units).
double demandQuotaPerUnit(const Context& ctx, const api::Client& c) {
  auto st = api::GetStatus(c, ctx.call());
  if (!st.ok() || st->QuotaPerUnit <= 0) return 0;
  return st->QuotaPerUnit;
}

Error runList(Context& ctx, const Words& words, bool mine) {
  base::FlagSet fs = frame::flagSet(ctx, "demand list");
  std::string* state = fs.String("state", "", "filter (public feed only)");
  std::int64_t* page = fs.Int("page", 0, "1-based page");
  std::int64_t* limit = fs.Int("limit", 20, "page size");
  if (Error e = frame::parseNoPositional(fs, words)) return e;
  auto c = frame::newClient(ctx);
  if (!c.ok()) return c.error();
  auto list = mine ? api::ListMyDemands(*c, ctx.call(), static_cast<int>(*page), static_cast<int>(*limit))
                   : api::ListPublicDemands(*c, ctx.call(), *state, static_cast<int>(*page),
                                            static_cast<int>(*limit));
  if (!list.ok()) return frame::classifyErr(list.error());
  if (list->Items.empty()) {
    ctx.out << i18n::T("demand.no_rows") << "\n";
    return {};
  }
  ctx.out << i18n::Tf("common.rows_of_total", {list->Items.size(), list->Total}) << "\n";
  const double perUnit = demandQuotaPerUnit(ctx, *c);
  for (const api::Demand& d : list->Items) {
    ctx.out << base::goSprintf(
        "  [#%d] %s — model=%s  ceiling=%s  est=%d/mo  state=%s  posted %s\n",
        {d.ID, frame::clean(d.Title), frame::clean(d.ModelName), priceCeiling(d.MaxPricePerMTokenUSDQuota, perUnit),
         d.MonthlyTokenEstimate, frame::clean(d.State), frame::date(d.CreatedAt)});
  }
  return {};
}

Error runShow(Context& ctx, const Words& words) {
  auto one = oneIDCommand(ctx, words, "demand.usage");
  if (!one.ok() || !*one) return one.ok() ? Error() : one.error();
  const api::Client& c = (*one)->client;
  auto d = api::GetDemand(c, ctx.call(), (*one)->id);
  if (!d.ok()) return frame::classifyErr(d.error());
  std::ostream& o = ctx.out;
  o << base::goSprintf("Demand #%d  %q  (state=%s)\n", {d->ID, frame::clean(d->Title), frame::clean(d->State)});
  o << "  model:         " << frame::clean(d->ModelName) << "\n";
  o << "  price ceiling: " << priceCeiling(d->MaxPricePerMTokenUSDQuota, demandQuotaPerUnit(ctx, c)) << "\n";
  o << "  est volume:    " << d->MonthlyTokenEstimate << " tokens/month\n";
  if (d->RequireOAuth) o << "  require OAuth: yes\n";
  if (d->MinHealthBP > 0) o << "  min health:    " << d->MinHealthBP << " bp\n";
  if (d->MaxLatencyMs > 0) o << "  max latency:   " << d->MaxLatencyMs << " ms\n";
  if (!d->TermDescription.empty()) o << "  term:          " << frame::clean(d->TermDescription) << "\n";
  if (!d->Description.empty()) o << "  description:   " << frame::clean(d->Description) << "\n";
  if (d->ExpiresAt > 0) o << "  expires:       " << frame::dateTime(d->ExpiresAt) << "\n";
  return {};
}

Error runSubmit(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "demand submit");
  std::string* title = fs.String("title", "", "short title (required)");
  std::string* model = fs.String("model", "", "model id (required)");
  double* maxPrice = fs.Float("max-price", 0, "max USD per 1M tokens (required, > 0)");
  std::int64_t* est = fs.Int("est", 0, "monthly token estimate");
  std::string* description = fs.String("description", "", "free-form description");
  std::string* term = fs.String("term", "", "commercial term blurb");
  bool* oauth = fs.Bool("require-oauth", false, "only accept OAuth-mounted upstreams");
  std::int64_t* minHealth = fs.Int("min-health-bp", 0, "minimum upstream health (basis points)");
  std::int64_t* maxLatency = fs.Int("max-latency-ms", 0, "max acceptable upstream latency");
  std::int64_t* expires = fs.Int("expires", 0, "expires_at as Unix seconds (0 = never)");
  if (Error e = frame::parseNoPositional(fs, words)) return e;
  if (title->empty() || model->empty() || !(*maxPrice > 0)) {
    return Error::New("--title, --model, --max-price are required (--max-price > 0)");
  }
  auto c = frame::newClient(ctx);
  if (!c.ok()) return c.error();
  api::DemandSubmit s{.Title = *title,
                      .ModelName = *model,
                      .MaxPricePerMTokenUSD = *maxPrice,
                      .MonthlyTokenEstimate = *est,
                      .TermDescription = *term,
                      .RequireOAuth = *oauth,
                      .MinHealthBP = *minHealth,
                      .MaxLatencyMs = *maxLatency,
                      .Description = *description,
                      .ExpiresAt = *expires};
  auto d = api::SubmitDemand(*c, ctx.call(), s);
  if (!d.ok()) return frame::classifyErr(d.error());
  ctx.out << i18n::Tf("demand.posted", {d->ID, frame::clean(d->State)}) << "\n";
  return {};
}

Error runCancel(Context& ctx, const Words& words) {
  auto one = oneIDCommand(ctx, words, "demand.usage");
  if (!one.ok() || !*one) return one.ok() ? Error() : one.error();
  if (Error e = api::CancelDemand((*one)->client, ctx.call(), (*one)->id)) return frame::classifyErr(e);
  ctx.out << i18n::Tf("demand.cancelled", {(*one)->id}) << "\n";
  return {};
}

Error runRemove(Context& ctx, const Words& words) {
  if (!words.empty() && app::isHelpWord(words[0])) {
    frame::printUsage(ctx, "demand.usage");
    return {};
  }
  auto id = parseID(words);
  if (!id.ok()) return id.error();
  base::FlagSet fs = frame::flagSet(ctx, "demand remove");
  bool* yes = fs.Bool("y", false, "skip confirmation");
  if (Error e = frame::parseNoPositional(fs, id->rest)) return e;
  auto go = frame::confirm(ctx, *yes, "refusing to remove without confirmation; pass -y to remove non-interactively",
                           i18n::Tf("demand.remove_confirm", {id->id}));
  if (!go.ok()) return go.error();
  if (!*go) return {};
  auto c = frame::newClient(ctx);
  if (!c.ok()) return c.error();
  if (Error e = api::DeleteDemand(*c, ctx.call(), id->id)) return frame::classifyErr(e);
  ctx.out << i18n::Tf("demand.removed", {id->id}) << "\n";
  return {};
}

}  // namespace

std::string priceCeiling(std::int64_t quota, double quotaPerUnit) {
  if (quotaPerUnit > 0) return base::goSprintf("$%.2f/1M tok", {static_cast<double>(quota) / quotaPerUnit});
  return base::goSprintf("%d quota/1M tok", {quota});
}

Error RunDemand(Context& ctx, const Words& words) {
  frame::Package pkg{.word = "demand",
                     .path = "tollvane market demand",
                     .usageKey = "demand.usage",
                     .subs = {{"list", [](Context& c, const Words& w) { return runList(c, w, false); }},
                              {"my", [](Context& c, const Words& w) { return runList(c, w, true); }},
                              {"show", runShow},
                              {"submit", runSubmit},
                              {"cancel", runCancel},
                              {"remove", runRemove}},
                     .noWord = [](Context& c) {
                       frame::printUsage(c, "demand.usage");
                       return Error::New("missing subcommand");
                     }};
  return frame::dispatch(ctx, words, pkg);
}

}  // namespace tollvane::cmd::market
