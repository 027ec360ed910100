// Subscription plans, the user's subscriptions and the billing preference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "sdk/api/client.h"

namespace tollvane::api {

struct SubscriptionPlan {
  std::int64_t ID = 0;
  std::string Title;
  std::string Subtitle;
  double PriceAmount = 0;
  std::string Currency;
  std::string DurationUnit;
  std::int64_t DurationValue = 0;
  std::int64_t CustomSeconds = 0;
  bool Enabled = false;
  std::int64_t MaxPurchasePerUser = 0;
  std::string UpgradeGroup;
};

// The wire wrapper of one plan.
struct SubscriptionPlanDTO {
  SubscriptionPlan Plan;
};

struct UserSubscription {
  std::int64_t ID = 0;
  std::int64_t PlanID = 0;
  std::int64_t AmountTotal = 0;
  std::int64_t AmountUsed = 0;
  std::int64_t StartTime = 0;
  std::int64_t EndTime = 0;
  std::string Status;
  std::string Source;
  std::string UpgradeGroup;
};

struct SubscriptionSummary {
  UserSubscription Subscription;
};

struct SubscriptionSelf {
  std::string BillingPreference;
  std::vector<SubscriptionSummary> Subscriptions;     // the active ones
  std::vector<SubscriptionSummary> AllSubscriptions;  // expired and cancelled included
};

// The plans in reply order, unwrapped (a wrapper without a plan gives an empty one).
base::Result<std::vector<SubscriptionPlan>> GetSubscriptionPlans(const Client& c, const base::Context& ctx);
base::Result<SubscriptionSelf> GetSubscriptionSelf(const Client& c, const base::Context& ctx);
// Sends the preference as given, an empty one included.
base::Error UpdateSubscriptionPreference(const Client& c, const base::Context& ctx, const std::string& preference);

}  // namespace tollvane::api
