#include "sdk/api/admin_redemptions.h"

#include "base/gofmt.h"
#include "sdk/api/endpoint.h"

namespace tollvane::api {

using base::Error;
using base::Result;

Error fromJSON(const ojson& j, Redemption& r) {
  return ObjectReader(j)
      .get("id", r.ID)
      .get("user_id", r.UserID)
      .get("key", r.Key)
      .get("status", r.Status)
      .get("name", r.Name)
      .get("quota", r.Quota)
      .get("created_time", r.CreatedTime)
      .get("redeemed_time", r.RedeemedTime)
      .get("expired_time", r.ExpiredTime)
      .get("used_user_id", r.UsedUserID)
      .get("creator_username", r.CreatorUsername)
      .get("used_username", r.UsedUsername)
      .error();
}

namespace {

ojson toJSON(const Redemption& r) {
  ojson j = ojson::object();
  j["id"] = r.ID;
  j["user_id"] = r.UserID;
  j["key"] = r.Key;
  j["status"] = r.Status;
  j["name"] = r.Name;
  j["quota"] = r.Quota;
  j["created_time"] = r.CreatedTime;
  j["redeemed_time"] = r.RedeemedTime;
  j["expired_time"] = r.ExpiredTime;
  j["used_user_id"] = r.UsedUserID;
  j["creator_username"] = r.CreatorUsername;
  j["used_username"] = r.UsedUsername;
  return j;
}

std::string redemptionPath(std::int64_t id) { return "/api/redemption/" + std::to_string(id); }

}  // namespace

std::string redemptionPageQS(std::int64_t page, std::int64_t pageSize) {
  return Query().number("p", page).number("page_size", pageSize).encode();
}

Result<AdminPage<Redemption>> AdminListRedemptions(const Client& c, const base::Context& ctx, std::int64_t page,
                                                   std::int64_t pageSize) {
  return callData<AdminPage<Redemption>>(c, ctx, "GET", "/api/redemption/" + redemptionPageQS(page, pageSize));
}

Result<AdminPage<Redemption>> AdminSearchRedemptions(const Client& c, const base::Context& ctx,
                                                     const std::string& keyword, std::int64_t page,
                                                     std::int64_t pageSize) {
  if (keyword.empty()) return Error::New("redemption search: empty keyword");
  const std::string q = Query().always("keyword", keyword).number("p", page).number("page_size", pageSize).encode();
  return callData<AdminPage<Redemption>>(c, ctx, "GET", "/api/redemption/search" + q);
}

Result<Redemption> AdminGetRedemption(const Client& c, const base::Context& ctx, std::int64_t id) {
  if (id <= 0) return base::errorf("get redemption: invalid id %d", {id});
  return callData<Redemption>(c, ctx, "GET", redemptionPath(id));
}

Result<std::vector<std::string>> AdminCreateRedemptions(const Client& c, const base::Context& ctx,
                                                        const RedemptionCreateRequest& req) {
  if (req.Name.empty()) return Error::New("create redemption: empty name");
  ojson body = ojson::object();
  body["name"] = req.Name;
  body["count"] = req.Count > 0 ? req.Count : 1;
  body["quota"] = req.Quota;
  if (req.ExpiredTime != 0) body["expired_time"] = req.ExpiredTime;
  return callData<std::vector<std::string>>(c, ctx, "POST", "/api/redemption/", &body);
}

Error AdminUpdateRedemption(const Client& c, const base::Context& ctx, const Redemption& r) {
  if (r.ID <= 0) return base::errorf("update redemption: invalid id %d", {r.ID});
  const ojson body = toJSON(r);
  return callNone(c, ctx, "PUT", "/api/redemption/", &body);
}

Error AdminSetRedemptionStatus(const Client& c, const base::Context& ctx, std::int64_t id, std::int64_t status) {
  if (id <= 0) return base::errorf("set redemption status: invalid id %d", {id});
  const ojson body = toJSON(Redemption{.ID = id, .Status = status});
  return callNone(c, ctx, "PUT", "/api/redemption/?status_only=1", &body);
}

Error AdminDeleteRedemption(const Client& c, const base::Context& ctx, std::int64_t id) {
  if (id <= 0) return base::errorf("delete redemption: invalid id %d", {id});
  return callNone(c, ctx, "DELETE", redemptionPath(id));
}

Result<std::int64_t> AdminDeleteInvalidRedemptions(const Client& c, const base::Context& ctx) {
  return callData<std::int64_t>(c, ctx, "DELETE", "/api/redemption/invalid");
}

}  // namespace tollvane::api
