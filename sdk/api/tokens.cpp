#include "sdk/api/tokens.h"

#include <set>

#include "base/gofmt.h"
#include "base/strings.h"
#include "sdk/api/decode.h"
#include "sdk/api/endpoint.h"

namespace tollvane::api {

using base::Error;
using base::Result;

base::Error fromJSON(const ojson& j, Token& t) {
  return ObjectReader(j)
      .get("id", t.ID)
      .get("user_id", t.UserID)
      .get("key", t.Key)
      .get("status", t.Status)
      .get("name", t.Name)
      .get("created_time", t.CreatedTime)
      .get("accessed_time", t.AccessedTime)
      .get("expired_time", t.ExpiredTime)
      .get("remain_quota", t.RemainQuota)
      .get("unlimited_quota", t.UnlimitedQuota)
      .get("model_limits_enabled", t.ModelLimitsEnabled)
      .get("model_limits", t.ModelLimits)
      .get("allow_ips", t.AllowIPs)
      .get("used_quota", t.UsedQuota)
      .get("group", t.Group)
      .get("cross_group_retry", t.CrossGroupRetry)
      .get("auto_group_exclusions", t.AutoGroupExclusions)
      .get("specific_channel_id", t.SpecificChannelID)
      .get("scopes", t.Scopes)
      .get("supplier_strategy", t.SupplierStrategy)
      .get("supplier_seller_ids", t.SupplierSellerIDs)
      .get("budget_enabled", t.BudgetEnabled)
      .get("daily_budget", t.DailyBudget)
      .get("monthly_budget", t.MonthlyBudget)
      .get("budget_alert_threshold", t.BudgetAlertThreshold)
      .error();
}

base::Error fromJSON(const ojson& j, TokenSummary& t) {
  return ObjectReader(j)
      .get("id", t.ID)
      .get("name", t.Name)
      .get("status", t.Status)
      .get("group", t.Group)
      .get("system_managed", t.SystemManaged)
      .error();
}

base::Error fromJSON(const ojson& j, GroupInfo& g) {
  return ObjectReader(j).get("id", g.ID).get("name", g.Name).get("ratio", g.Ratio).get("usable", g.Usable).error();
}

namespace {

struct tokenPage {
  std::int64_t total = 0;
  std::vector<TokenSummary> items;
};

base::Error fromJSON(const ojson& j, tokenPage& p) {
  return ObjectReader(j).get("total", p.total).get("items", p.items).error();
}

Result<std::vector<TokenSummary>> listTokens(const Client& c, const base::Context& ctx, bool enabledOnly) {
  std::vector<TokenSummary> all;
  std::set<std::int64_t> seen;
  for (int p = 1; p <= kMaxTokenPages; ++p) {
    std::string path = base::goSprintf("/api/token/?p=%d&page_size=%d", {p, kTokenPageSize});
    if (enabledOnly) path += base::goSprintf("&status=%d", {kTokenStatusEnabled});
    auto page = callData<tokenPage>(c, ctx, "GET", path);
    if (!page) return page.error();
    // A full page that holds nothing new means the service ignores the page
    // number; asking again would repeat it forever.
    bool added = page->items.empty();
    for (const TokenSummary& t : page->items) added = seen.insert(t.ID).second || added;
    if (!added && page->items.size() >= static_cast<std::size_t>(kTokenPageSize)) return all;
    for (TokenSummary& t : page->items) all.push_back(std::move(t));
    if (page->total > 0 && static_cast<std::int64_t>(all.size()) >= page->total) return all;
    if (page->items.size() < static_cast<std::size_t>(kTokenPageSize)) return all;
  }
  return Error::New(base::goSprintf("list tokens: more than %d pages", {kMaxTokenPages}));
}

Result<std::map<std::string, GroupInfo>> routeGroups(const Client& c, const base::Context& ctx, const char* path) {
  auto data = envelopeData(c.doEnvelope(ctx, "GET", path));
  if (!data) return data.error();
  std::map<std::string, GroupInfo> groups;
  if (data->is_null()) return groups;
  if (!data->is_object()) return base::wrap(typeMismatch(*data, "value", "map[string]GroupInfo"), "decode response");
  for (auto it = data->begin(); it != data->end(); ++it) {
    auto g = decodeAs<GroupInfo>(it.value());
    if (!g) return base::wrap(g.error(), "decode response");
    if (g->ID != it.key()) return Error::New("invalid route group response");
    if (base::trimSpace(g->Name).empty()) continue;
    groups[it.key()] = std::move(*g);
  }
  return groups;
}

}  // namespace

TokenCreate autoTokenPreset() {
  TokenCreate t;
  t.Name = "Auto";
  t.ExpiredTime = -1;
  t.RemainQuota = 0;
  t.UnlimitedQuota = true;
  t.ModelLimitsEnabled = false;
  t.Group = "auto";
  t.CrossGroupRetry = true;
  return t;
}

namespace {

// The expiry, quota and limit fields that both token records carry, in the
// service's order.
template <class Record>
void putTokenLimits(ojson& j, const Record& t) {
  j["expired_time"] = t.ExpiredTime;
  j["remain_quota"] = t.RemainQuota;
  j["unlimited_quota"] = t.UnlimitedQuota;
  j["model_limits_enabled"] = t.ModelLimitsEnabled;
  j["model_limits"] = t.ModelLimits;
  if (t.AllowIPs) j["allow_ips"] = *t.AllowIPs;
}

}  // namespace

ojson tokenCreateJSON(const TokenCreate& t) {
  ojson j = ojson::object();
  j["name"] = t.Name;
  putTokenLimits(j, t);
  if (!t.Group.empty()) j["group"] = t.Group;
  j["cross_group_retry"] = t.CrossGroupRetry;
  if (t.SpecificChannelID) j["specific_channel_id"] = *t.SpecificChannelID;
  return j;
}

ojson tokenUpdateJSON(const TokenUpdate& t) {
  ojson j = ojson::object();
  j["id"] = t.ID;
  j["name"] = t.Name;
  j["status"] = t.Status;
  putTokenLimits(j, t);
  j["group"] = t.Group;
  j["cross_group_retry"] = t.CrossGroupRetry;
  j["auto_group_exclusions"] = t.AutoGroupExclusions;
  if (t.SpecificChannelID) j["specific_channel_id"] = *t.SpecificChannelID;
  j["scopes"] = t.Scopes;
  j["supplier_strategy"] = t.SupplierStrategy;
  j["supplier_seller_ids"] = t.SupplierSellerIDs;
  j["budget_enabled"] = t.BudgetEnabled;
  j["daily_budget"] = t.DailyBudget;
  j["monthly_budget"] = t.MonthlyBudget;
  j["budget_alert_threshold"] = t.BudgetAlertThreshold;
  return j;
}

Result<std::vector<TokenSummary>> ListTokens(const Client& c, const base::Context& ctx) {
  return listTokens(c, ctx, false);
}

Result<std::vector<TokenSummary>> ListEnabledTokens(const Client& c, const base::Context& ctx) {
  return listTokens(c, ctx, true);
}

Result<Token> GetToken(const Client& c, const base::Context& ctx, std::int64_t id) {
  return callData<Token>(c, ctx, "GET", base::goSprintf("/api/token/%d", {id}));
}

Error CreateToken(const Client& c, const base::Context& ctx, const TokenCreate& t) {
  ojson body = tokenCreateJSON(t);
  return callNone(c, ctx, "POST", "/api/token/", &body);
}

Result<Token> UpdateToken(const Client& c, const base::Context& ctx, const TokenUpdate& t) {
  ojson body = tokenUpdateJSON(t);
  return callData<Token>(c, ctx, "PUT", "/api/token/", &body);
}

Result<Token> SetTokenStatus(const Client& c, const base::Context& ctx, std::int64_t id, int status) {
  TokenUpdate u;
  u.ID = id;
  u.Status = status;
  ojson body = tokenUpdateJSON(u);
  return callData<Token>(c, ctx, "PUT", "/api/token/?status_only=1", &body);
}

Error DeleteToken(const Client& c, const base::Context& ctx, std::int64_t id) {
  return callNone(c, ctx, "DELETE", base::goSprintf("/api/token/%d", {id}));
}

Result<std::int64_t> DeleteTokens(const Client& c, const base::Context& ctx, const std::vector<std::int64_t>& ids) {
  if (ids.empty()) return Error::New("delete tokens: ids is empty");
  ojson body = ojson::object();
  body["ids"] = ids;
  return callData<std::int64_t>(c, ctx, "POST", "/api/token/batch", &body);
}

Result<std::string> TokenKey(const Client& c, const base::Context& ctx, std::int64_t id) {
  auto env = c.doEnvelope(ctx, "POST", base::goSprintf("/api/token/%d/key", {id}));
  if (!env) return env.error();
  if (!env->success) return Error::New(env->message);
  std::string key;
  if (Error e = ObjectReader(env->data).get("key", key).error()) return base::wrap(e, "decode response");
  if (key.empty()) return Error::New(env->message);
  return key;
}

Result<std::map<std::string, GroupInfo>> UserGroups(const Client& c, const base::Context& ctx) {
  return routeGroups(c, ctx, "/api/user/groups");
}

Result<std::map<std::string, GroupInfo>> SelfGroups(const Client& c, const base::Context& ctx) {
  return routeGroups(c, ctx, "/api/user/self/groups");
}

Result<bool> autoGroupUsable(const Client& c, const base::Context& ctx) {
  auto groups = SelfGroups(c, ctx);
  if (!groups) return groups.error();
  auto it = groups->find("auto");
  return it != groups->end() && it->second.Usable;
}

}  // namespace tollvane::api
