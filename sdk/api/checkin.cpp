#include "sdk/api/checkin.h"

#include "sdk/api/decode.h"
#include "sdk/api/endpoint.h"

namespace tollvane::api {

using base::Error;
using base::Result;

Error fromJSON(const ojson& j, CheckinRecord& v) {
  return ObjectReader(j)
      .get("checkin_date", v.CheckinDate)
      .get("quota_awarded", v.QuotaAwarded)
      .get("is_makeup", v.IsMakeup)
      .error();
}

Error fromJSON(const ojson& j, CheckinStats& v) {
  return ObjectReader(j)
      .get("total_quota", v.TotalQuota)
      .get("total_checkins", v.TotalCheckins)
      .get("total_makeups", v.TotalMakeups)
      .get("checkin_count", v.CheckinCount)
      .get("checked_in_today", v.CheckedInToday)
      .get("current_streak", v.CurrentStreak)
      .get("records", v.Records)
      .error();
}

Error fromJSON(const ojson& j, CheckinMakeup& v) {
  return ObjectReader(j)
      .get("enabled", v.Enabled)
      .get("max_days_back", v.MaxDaysBack)
      .get("max_per_month", v.MaxPerMonth)
      .get("used_this_month", v.UsedThisMonth)
      .get("remaining", v.Remaining)
      .get("eligible_dates", v.EligibleDates)
      .error();
}

Error fromJSON(const ojson& j, CheckinStatus& v) {
  return ObjectReader(j)
      .get("enabled", v.Enabled)
      .get("min_quota", v.MinQuota)
      .get("max_quota", v.MaxQuota)
      .get("stats", v.Stats)
      .get("makeup", v.Makeup)
      .error();
}

Error fromJSON(const ojson& j, CheckinResult& v) {
  return ObjectReader(j).get("quota_awarded", v.QuotaAwarded).get("checkin_date", v.CheckinDate).error();
}

Error fromJSON(const ojson& j, CheckinMakeupResult& v) {
  return ObjectReader(j).get("checkin_date", v.CheckinDate).get("is_makeup", v.IsMakeup).error();
}

Result<CheckinStatus> GetCheckinStatus(const Client& c, const base::Context& ctx, const std::string& month) {
  return callData<CheckinStatus>(c, ctx, "GET", "/api/user/checkin" + Query().text("month", month).encode());
}

Result<CheckinResult> DoCheckin(const Client& c, const base::Context& ctx) {
  return callData<CheckinResult>(c, ctx, "POST", "/api/user/checkin");
}

Result<CheckinMakeupResult> DoCheckinMakeup(const Client& c, const base::Context& ctx, const std::string& date) {
  const ojson body = {{"date", date}};
  return callData<CheckinMakeupResult>(c, ctx, "POST", "/api/user/checkin/makeup", &body);
}

}  // namespace tollvane::api
