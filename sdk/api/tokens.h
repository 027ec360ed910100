// Relay tokens (the account's API keys for the relay) and routing groups.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "sdk/api/client.h"

namespace tollvane::api {

inline constexpr int kTokenStatusEnabled = 1;
inline constexpr int kTokenStatusDisabled = 2;
// Page size of the token listing, and the most pages one listing reads.
inline constexpr int kTokenPageSize = 100;
inline constexpr int kMaxTokenPages = 1000;

struct Token {
  std::int64_t ID = 0;                            // id
  std::int64_t UserID = 0;                        // user_id
  std::string Key;                                // key
  int Status = 0;                                 // status: 1 enabled, 2 disabled
  std::string Name;                               // name
  std::int64_t CreatedTime = 0;                   // created_time
  std::int64_t AccessedTime = 0;                  // accessed_time
  std::int64_t ExpiredTime = 0;                   // expired_time (-1: never)
  std::int64_t RemainQuota = 0;                   // remain_quota
  bool UnlimitedQuota = false;                    // unlimited_quota
  bool ModelLimitsEnabled = false;                // model_limits_enabled
  std::string ModelLimits;                        // model_limits
  std::optional<std::string> AllowIPs;            // allow_ips
  std::int64_t UsedQuota = 0;                     // used_quota
  std::string Group;                              // group
  bool CrossGroupRetry = false;                   // cross_group_retry
  std::string AutoGroupExclusions;                // auto_group_exclusions
  std::optional<std::int64_t> SpecificChannelID;  // specific_channel_id
  std::string Scopes;                             // scopes
  std::string SupplierStrategy;                   // supplier_strategy
  std::string SupplierSellerIDs;                  // supplier_seller_ids
  bool BudgetEnabled = false;                     // budget_enabled
  std::int64_t DailyBudget = 0;                   // daily_budget
  std::int64_t MonthlyBudget = 0;                 // monthly_budget
  std::int64_t BudgetAlertThreshold = 0;          // budget_alert_threshold
};

struct TokenSummary {
  std::int64_t ID = 0;
  std::string Name;
  int Status = 0;
  std::string Group;
  bool SystemManaged = false;  // managed by the service for the account
};

struct TokenCreate {
  std::string Name;
  std::int64_t ExpiredTime = 0;
  std::int64_t RemainQuota = 0;
  bool UnlimitedQuota = false;
  bool ModelLimitsEnabled = false;
  std::string ModelLimits;
  std::optional<std::string> AllowIPs;
  std::string Group;  // left out when empty
  bool CrossGroupRetry = false;
  std::optional<std::int64_t> SpecificChannelID;
};

// The whole record of an update; the two optional keys are left out when absent.
struct TokenUpdate {
  std::int64_t ID = 0;
  std::string Name;
  int Status = 0;
  std::int64_t ExpiredTime = 0;
  std::int64_t RemainQuota = 0;
  bool UnlimitedQuota = false;
  bool ModelLimitsEnabled = false;
  std::string ModelLimits;
  std::optional<std::string> AllowIPs;
  std::string Group;
  bool CrossGroupRetry = false;
  std::string AutoGroupExclusions;
  std::optional<std::int64_t> SpecificChannelID;
  std::string Scopes;
  std::string SupplierStrategy;
  std::string SupplierSellerIDs;
  bool BudgetEnabled = false;
  std::int64_t DailyBudget = 0;
  std::int64_t MonthlyBudget = 0;
  std::int64_t BudgetAlertThreshold = 0;
};

struct GroupInfo {
  std::string ID;
  std::string Name;
  ojson Ratio;  // a number or a text, kept as it is
  bool Usable = false;
};

// The "Auto" preset used whenever a key is created for the "auto" group.
TokenCreate autoTokenPreset();

// Request bodies, keys in the wire order.
ojson tokenCreateJSON(const TokenCreate& t);
ojson tokenUpdateJSON(const TokenUpdate& t);

base::Result<std::vector<TokenSummary>> ListTokens(const Client& c, const base::Context& ctx);
base::Result<std::vector<TokenSummary>> ListEnabledTokens(const Client& c, const base::Context& ctx);
base::Result<Token> GetToken(const Client& c, const base::Context& ctx, std::int64_t id);
base::Error CreateToken(const Client& c, const base::Context& ctx, const TokenCreate& t);
base::Result<Token> UpdateToken(const Client& c, const base::Context& ctx, const TokenUpdate& t);
base::Result<Token> SetTokenStatus(const Client& c, const base::Context& ctx, std::int64_t id, int status);
base::Error DeleteToken(const Client& c, const base::Context& ctx, std::int64_t id);
base::Result<std::int64_t> DeleteTokens(const Client& c, const base::Context& ctx,
                                        const std::vector<std::int64_t>& ids);
base::Result<std::string> TokenKey(const Client& c, const base::Context& ctx, std::int64_t id);

base::Result<std::map<std::string, GroupInfo>> UserGroups(const Client& c, const base::Context& ctx);
base::Result<std::map<std::string, GroupInfo>> SelfGroups(const Client& c, const base::Context& ctx);
// The "usable" flag of the account's "auto" group (false without one).
base::Result<bool> autoGroupUsable(const Client& c, const base::Context& ctx);

}  // namespace tollvane::api
