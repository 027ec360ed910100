#include "sdk/api/subscription.h"

#include "sdk/api/decode.h"
#include "sdk/api/endpoint.h"

namespace tollvane::api {

using base::Error;
using base::Result;

Error fromJSON(const ojson& j, SubscriptionPlan& v) {
  return ObjectReader(j)
      .get("id", v.ID)
      .get("title", v.Title)
      .get("subtitle", v.Subtitle)
      .get("price_amount", v.PriceAmount)
      .get("currency", v.Currency)
      .get("duration_unit", v.DurationUnit)
      .get("duration_value", v.DurationValue)
      .get("custom_seconds", v.CustomSeconds)
      .get("enabled", v.Enabled)
      .get("max_purchase_per_user", v.MaxPurchasePerUser)
      .get("upgrade_group", v.UpgradeGroup)
      .error();
}

Error fromJSON(const ojson& j, SubscriptionPlanDTO& v) { return ObjectReader(j).get("plan", v.Plan).error(); }

Error fromJSON(const ojson& j, UserSubscription& v) {
  return ObjectReader(j)
      .get("id", v.ID)
      .get("plan_id", v.PlanID)
      .get("amount_total", v.AmountTotal)
      .get("amount_used", v.AmountUsed)
      .get("start_time", v.StartTime)
      .get("end_time", v.EndTime)
      .get("status", v.Status)
      .get("source", v.Source)
      .get("upgrade_group", v.UpgradeGroup)
      .error();
}

Error fromJSON(const ojson& j, SubscriptionSummary& v) {
  return ObjectReader(j).get("subscription", v.Subscription).error();
}

Error fromJSON(const ojson& j, SubscriptionSelf& v) {
  return ObjectReader(j)
      .get("billing_preference", v.BillingPreference)
      .get("subscriptions", v.Subscriptions)
      .get("all_subscriptions", v.AllSubscriptions)
      .error();
}

Result<std::vector<SubscriptionPlan>> GetSubscriptionPlans(const Client& c, const base::Context& ctx) {
  auto dtos = callData<std::vector<SubscriptionPlanDTO>>(c, ctx, "GET", "/api/subscription/plans");
  if (!dtos.ok()) return dtos.error();
  std::vector<SubscriptionPlan> plans;
  plans.reserve(dtos->size());
  for (auto& d : *dtos) plans.push_back(std::move(d.Plan));
  return plans;
}

Result<SubscriptionSelf> GetSubscriptionSelf(const Client& c, const base::Context& ctx) {
  return callData<SubscriptionSelf>(c, ctx, "GET", "/api/subscription/self");
}

Error UpdateSubscriptionPreference(const Client& c, const base::Context& ctx, const std::string& preference) {
  const ojson body = {{"billing_preference", preference}};
  return callNone(c, ctx, "PUT", "/api/subscription/self/preference", &body);
}

}  // namespace tollvane::api
