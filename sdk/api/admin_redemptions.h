// The operator endpoints for redemption codes: prepaid vouchers worth a fixed
// quota that users redeem into their wallet. The service mints the code texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "sdk/api/admin_page.h"
#include "sdk/api/client.h"

namespace tollvane::api {

// One code; written whole (every key, zero values included) in a change.
struct Redemption {
  std::int64_t ID = 0;
  std::int64_t UserID = 0;
  std::string Key;          // the code users redeem
  std::int64_t Status = 0;  // 1 enabled, 2 disabled, 3 used
  std::string Name;
  std::int64_t Quota = 0;
  std::int64_t CreatedTime = 0;
  std::int64_t RedeemedTime = 0;
  std::int64_t ExpiredTime = 0;  // 0 or less: never expires
  std::int64_t UsedUserID = 0;
  std::string CreatorUsername;
  std::string UsedUsername;
};

struct RedemptionCreateRequest {
  std::string Name;
  std::int64_t Count = 0;  // 0 or less is sent as 1
  std::int64_t Quota = 0;
  std::int64_t ExpiredTime = 0;  // left out when 0
};

// "?p=…&page_size=…" with each pair only when greater than 0, or "".
std::string redemptionPageQS(std::int64_t page, std::int64_t pageSize);

base::Result<AdminPage<Redemption>> AdminListRedemptions(const Client& c, const base::Context& ctx, std::int64_t page,
                                                         std::int64_t pageSize);
base::Result<AdminPage<Redemption>> AdminSearchRedemptions(const Client& c, const base::Context& ctx,
                                                           const std::string& keyword, std::int64_t page,
                                                           std::int64_t pageSize);
base::Result<Redemption> AdminGetRedemption(const Client& c, const base::Context& ctx, std::int64_t id);
// The new code texts.
base::Result<std::vector<std::string>> AdminCreateRedemptions(const Client& c, const base::Context& ctx,
                                                              const RedemptionCreateRequest& req);
base::Error AdminUpdateRedemption(const Client& c, const base::Context& ctx, const Redemption& r);
base::Error AdminSetRedemptionStatus(const Client& c, const base::Context& ctx, std::int64_t id, std::int64_t status);
base::Error AdminDeleteRedemption(const Client& c, const base::Context& ctx, std::int64_t id);
// The number of codes removed.
base::Result<std::int64_t> AdminDeleteInvalidRedemptions(const Client& c, const base::Context& ctx);

}  // namespace tollvane::api
