#include "sdk/api/wallet.h"

#include "sdk/api/decode.h"
#include "sdk/api/endpoint.h"

namespace tollvane::api {

using base::Error;
using base::Result;

namespace {

// One payment method: an object of texts.
struct PayMethod {
  std::map<std::string, std::string> fields;
};

Error fromJSON(const ojson& j, PayMethod& v) { return api::fromJSON(j, v.fields); }

}  // namespace

Error fromJSON(const ojson& j, TopupInfo& v) {
  std::vector<PayMethod> methods;
  Error e = ObjectReader(j)
                .get("enable_rodiz_topup", v.EnableRodizTopup)
                .get("min_topup", v.MinTopup)
                .get("rodiz_min_topup", v.RodizMinTopup)
                .get("pay_methods", methods)
                .get("amount_options", v.AmountOptions)
                .get("discount", v.Discount)
                .get("topup_link", v.TopupLink)
                .error();
  v.PayMethods.clear();
  for (auto& m : methods) v.PayMethods.push_back(std::move(m.fields));
  return e;
}

Error fromJSON(const ojson& j, TopUp& v) {
  return ObjectReader(j)
      .get("id", v.ID)
      .get("user_id", v.UserID)
      .get("amount", v.Amount)
      .get("money", v.Money)
      .get("trade_no", v.TradeNo)
      .get("payment_method", v.PaymentMethod)
      .get("payment_provider", v.PaymentProvider)
      .get("create_time", v.CreateTime)
      .get("complete_time", v.CompleteTime)
      .get("status", v.Status)
      .error();
}

Error fromJSON(const ojson& j, TopUpPage& v) {
  return ObjectReader(j).get("items", v.Items).get("total", v.Total).error();
}

Result<TopupInfo> GetTopupInfo(const Client& c, const base::Context& ctx) {
  return callData<TopupInfo>(c, ctx, "GET", "/api/user/topup/info");
}

Result<TopUpPage> ListUserTopups(const Client& c, const base::Context& ctx, std::int64_t page, std::int64_t pageSize,
                                 const std::string& keyword) {
  const std::string q = Query().number("p", page).number("page_size", pageSize).text("keyword", keyword).encode();
  return callData<TopUpPage>(c, ctx, "GET", "/api/user/topup/self" + q);
}

Result<std::int64_t> Redeem(const Client& c, const base::Context& ctx, const std::string& key) {
  if (key.empty()) return Error::New("redeem: empty key");
  const ojson body = {{"key", key}};
  return callData<std::int64_t>(c, ctx, "POST", "/api/user/topup", &body);
}

}  // namespace tollvane::api
