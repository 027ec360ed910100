/*
 * Lists the subscription plans, shows the user's own subscriptions and reads or changes the
 * billing preference. Run hands the command words to frame::dispatch with a table of three
 * handlers. Each handler declares its flags, gets a client from frame::parsedClient, calls the
 * service under ctx.call() so that a stop can cancel the wait, and prints to ctx.out. Failed calls
 * come back through classifyErr, and service text passes through clean before it is printed.
 */
#include "cli/cmd/account/subscription.h"

#include <algorithm>
#include <ostream>

#include "base/gofmt.h"
#include "base/strings.h"
#include "cli/cmd/frame/frame.h"
#include "cli/internal/i18n/i18n.h"

namespace tollvane::cmd::subscription {

using app::Context;
using app::Words;
using base::Error;
using frame::classifyErr;
using frame::clean;

namespace {

Error plans(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "subscription plans");
  auto client = frame::parsedClient(ctx, fs, words);
  if (!client.ok()) return client.error();
  auto list = api::GetSubscriptionPlans(*client, ctx.call());
  if (!list.ok()) return classifyErr(list.error());
  if (list->empty()) {
    ctx.out << i18n::T("subscription.no_plans") << "\n";
    return {};
  }
  // Cheapest first. The stable sort keeps plans of equal price in the order the service sent them,
  // so repeated runs print the same list for the same answer.
  std::stable_sort(list->begin(), list->end(),
                   [](const auto& a, const auto& b) { return a.PriceAmount < b.PriceAmount; });
  ctx.out << i18n::Tf("subscription.plans_count", {list->size()}) << "\n";
  for (const auto& p : *list) {
    const std::string upgrade = p.UpgradeGroup.empty() ? "" : "  upgrades to group=" + clean(p.UpgradeGroup);
    // A plan 3 of 9.9 USD for one "month" prints as "[#3] Pro — 9.90 USD / month", with the
    // upgrade group appended only when there is one.
    ctx.out << base::goSprintf("  [#%d] %s — %.2f %s / %s%s\n", {p.ID, clean(p.Title), p.PriceAmount, clean(p.Currency),
                                                                 clean(planLength(p)), upgrade});
    if (!p.Subtitle.empty()) ctx.out << "        " << clean(p.Subtitle) << "\n";
  }
  return {};
}

Error self(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "subscription self");
  // The flag's value is filled in by the parse inside parsedClient, so it may be read only after
  // that call.
  bool* all = fs.Bool("all", false, "include expired / cancelled subscriptions");
  auto client = frame::parsedClient(ctx, fs, words);
  if (!client.ok()) return client.error();
  auto me = api::GetSubscriptionSelf(*client, ctx.call());
  if (!me.ok()) return classifyErr(me.error());
  ctx.out << i18n::Tf("subscription.self_billing_preference", {clean(me->BillingPreference)}) << "\n\n";
  // One answer carries both lists, so --all merely chooses which is shown and costs no second
  // request.
  const auto& subs = *all ? me->AllSubscriptions : me->Subscriptions;
  if (subs.empty()) {
    ctx.out << i18n::T(*all ? "subscription.self_no_all" : "subscription.self_no_active") << "\n";
    return {};
  }
  ctx.out << i18n::Tf(*all ? "subscription.self_count_all" : "subscription.self_count_active", {subs.size()}) << "\n";
  for (const auto& w : subs) {
    const auto& s = w.Subscription;
    // A time of 0 or less means none was given: a missing start shows as "?", a missing end as
    // "never".
    ctx.out << base::goSprintf(
        "  [#%d] plan=%d  source=%s  status=%s  %s → %s\n",
        {s.ID, s.PlanID, clean(s.Source), clean(s.Status), s.StartTime > 0 ? frame::date(s.StartTime) : "?",
         s.EndTime > 0 ? frame::date(s.EndTime) : "never"});
  }
  return {};
}

Error preference(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "subscription preference");
  std::string* set = fs.String(
      "set", "", "new billing preference: subscription_first / wallet_first / subscription_only / wallet_only");
  auto client = frame::parsedClient(ctx, fs, words);
  if (!client.ok()) return client.error();
  if (set->empty()) {
    auto me = api::GetSubscriptionSelf(*client, ctx.call());
    if (!me.ok()) return classifyErr(me.error());
    ctx.out << i18n::Tf("subscription.current_preference", {clean(me->BillingPreference)}) << "\n";
    ctx.out << i18n::T("subscription.set_hint") << "\n";
    return {};
  }
  if (Error e = api::UpdateSubscriptionPreference(*client, ctx.call(), *set)) return classifyErr(e);
  const std::string given = base::trimSpace(*set);
  std::string stored = given;
  // The update has already succeeded here, so a failed read-back is not reported. It leaves
  // `stored` equal to `given`, which also keeps the normalized line below from being printed.
  if (auto me = api::GetSubscriptionSelf(*client, ctx.call()); me.ok()) stored = me->BillingPreference;
  ctx.out << i18n::Tf("subscription.preference_updated", {clean(stored)}) << "\n";
  if (stored != given) ctx.out << i18n::Tf("subscription.preference_normalized", {clean(given), clean(stored)}) << "\n";
  return {};
}

}  // namespace

// The unit is tested before the value because a custom plan is measured by CustomSeconds alone. A
// value of 0 or 1 gives the bare unit, so the price reads "/ day"; 3 with "day" gives "3 days".
std::string planLength(const api::SubscriptionPlan& p) {
  if (p.DurationUnit.empty()) return "1 month";
  if (p.DurationUnit == "custom") return base::goSprintf("%ds", {p.CustomSeconds});
  if (p.DurationValue <= 1) return p.DurationUnit;
  return base::goSprintf("%d %ss", {p.DurationValue, p.DurationUnit});
}

Error Run(Context& ctx, const Words& words) {
  frame::Package pkg{.word = "subscription", .path = "tollvane account subscription", .usageKey = "subscription.usage"};
  pkg.subs = {{"plans", plans}, {"self", self}, {"preference", preference}};
  return frame::dispatch(ctx, words, pkg);
}

}  // namespace tollvane::cmd::subscription
