// The wallet: top-up options, the top-up history and redemption keys.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "sdk/api/client.h"

namespace tollvane::api {

struct TopupInfo {
  bool EnableRodizTopup = false;
  std::int64_t MinTopup = 0;
  std::int64_t RodizMinTopup = 0;
  std::vector<std::map<std::string, std::string>> PayMethods;  // one object per payment method
  std::vector<double> AmountOptions;
  std::map<std::string, double> Discount;  // threshold (as text) -> multiplier
  std::string TopupLink;
};

struct TopUp {
  std::int64_t ID = 0;
  std::int64_t UserID = 0;
  std::int64_t Amount = 0;
  double Money = 0;
  std::string TradeNo;
  std::string PaymentMethod;
  std::string PaymentProvider;
  std::int64_t CreateTime = 0;
  std::int64_t CompleteTime = 0;
  std::string Status;
};

struct TopUpPage {
  std::vector<TopUp> Items;
  std::int64_t Total = 0;
};

base::Result<TopupInfo> GetTopupInfo(const Client& c, const base::Context& ctx);
// One page of the history: page and page size are sent when greater than 0,
// the keyword when not empty.
base::Result<TopUpPage> ListUserTopups(const Client& c, const base::Context& ctx, std::int64_t page,
                                       std::int64_t pageSize, const std::string& keyword);
// The quota credited; an empty key fails with "redeem: empty key" before any request.
base::Result<std::int64_t> Redeem(const Client& c, const base::Context& ctx, const std::string& key);

}  // namespace tollvane::api
