// The daily check-in: today's claim, the month's calendar and the make-up of
// a missed day.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "sdk/api/client.h"

namespace tollvane::api {

struct CheckinRecord {
  std::string CheckinDate;
  std::int64_t QuotaAwarded = 0;
  bool IsMakeup = false;
};

struct CheckinStats {
  std::int64_t TotalQuota = 0;
  std::int64_t TotalCheckins = 0;
  std::int64_t TotalMakeups = 0;
  std::int64_t CheckinCount = 0;
  bool CheckedInToday = false;
  std::int64_t CurrentStreak = 0;
  std::vector<CheckinRecord> Records;
};

struct CheckinMakeup {
  bool Enabled = false;
  std::int64_t MaxDaysBack = 0;
  std::int64_t MaxPerMonth = 0;
  std::int64_t UsedThisMonth = 0;
  std::int64_t Remaining = 0;
  std::vector<std::string> EligibleDates;
};

struct CheckinStatus {
  bool Enabled = false;
  std::int64_t MinQuota = 0;
  std::int64_t MaxQuota = 0;
  CheckinStats Stats;
  CheckinMakeup Makeup;
};

struct CheckinResult {
  std::int64_t QuotaAwarded = 0;
  std::string CheckinDate;
};

struct CheckinMakeupResult {
  std::string CheckinDate;
  bool IsMakeup = false;
};

// The month ("YYYY-MM") is sent when not empty; empty leaves it to the service.
base::Result<CheckinStatus> GetCheckinStatus(const Client& c, const base::Context& ctx, const std::string& month);
base::Result<CheckinResult> DoCheckin(const Client& c, const base::Context& ctx);
// The date ("YYYY-MM-DD", a UTC day) is always sent, as given.
base::Result<CheckinMakeupResult> DoCheckinMakeup(const Client& c, const base::Context& ctx, const std::string& date);

}  // namespace tollvane::api
