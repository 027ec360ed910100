#include "sdk/api/seller.h"

#include "base/gofmt.h"
#include "sdk/api/decode.h"
#include "sdk/api/endpoint.h"

namespace tollvane::api {

using base::Error;
using base::Result;

Error fromJSON(const ojson& j, SellerChannel& c) {
  return ObjectReader(j)
      .get("id", c.ID)
      .get("name", c.Name)
      .get("kind_slug", c.KindSlug)
      .get("status", c.Status)
      .get("models", c.Models)
      .get("remark", c.Remark)
      .get("test_model", c.TestModel)
      .get("model_mapping", c.ModelMapping)
      .get("status_code_mapping", c.StatusCodeMap)
      .error();
}

Error fromJSON(const ojson& j, SellerEligibility& e) {
  return ObjectReader(j)
      .get("eligible", e.Eligible)
      .get("marketplace_enabled", e.MarketplaceEnabled)
      .get("account_active", e.AccountActive)
      .get("email_verified", e.EmailVerified)
      .get("account_age_ok", e.AccountAgeOK)
      .get("min_age_days", e.MinAgeDays)
      .get("has_consume_log", e.HasConsumeLog)
      .get("channel_count", e.ChannelCount)
      .get("channel_cap", e.ChannelCap)
      .get("under_cap", e.UnderCap)
      .error();
}

Error fromJSON(const ojson& j, SellerCodexOAuthStart& s) {
  return ObjectReader(j)
      .get("flow_id", s.FlowID)
      .get("user_code", s.UserCode)
      .get("verification_uri", s.VerificationURI)
      .get("verification_uri_complete", s.VerificationURIComplete)
      .get("interval", s.Interval)
      .get("expires_in", s.ExpiresIn)
      .error();
}

namespace {

struct channelList {
  std::vector<SellerChannel> items;
};
Error fromJSON(const ojson& j, channelList& l) { return ObjectReader(j).get("items", l.items).error(); }

struct idOnly {
  std::int64_t id = 0;
};
Error fromJSON(const ojson& j, idOnly& r) { return ObjectReader(j).get("id", r.id).error(); }

struct claudeStart {
  std::string authorizeURL;
};
Error fromJSON(const ojson& j, claudeStart& s) { return ObjectReader(j).get("authorize_url", s.authorizeURL).error(); }

struct oauthResult {
  idOnly channel;
  std::string expiresAt;
  std::string lastRefresh;
};
Error fromJSON(const ojson& j, oauthResult& r) {
  return ObjectReader(j)
      .get("channel", r.channel)
      .get("expires_at", r.expiresAt)
      .get("last_refresh", r.lastRefresh)
      .error();
}

struct codexPollWire {
  idOnly channel;
  std::string email;
  std::string accountID;
};
Error fromJSON(const ojson& j, codexPollWire& w) {
  return ObjectReader(j).get("channel", w.channel).get("email", w.email).get("account_id", w.accountID).error();
}

// The bodies of the linking calls: texts whose keys are always present, in byte order.
ojson nameModels(const std::string& name, const std::string& models) {
  ojson body = ojson::object();
  body["models"] = models;
  body["name"] = name;
  return body;
}

}  // namespace

ojson toJSON(const SellerChannelCreate& c) {
  base::Record r;
  r.set("name", c.Name).set("kind_slug", c.KindSlug).set("keys", c.Keys);
  r.optional("key_remarks", c.KeyRemarks);
  r.set("models", c.Models);
  r.optional("model_mapping", c.ModelMapping)
      .optional("status_code_mapping", c.StatusCodeMap)
      .optional("test_model", c.TestModel)
      .optional("other", c.Other)
      .optional("settings", c.OtherSettings)
      .optional("param_override", c.ParamOverride)
      .optional("header_override", c.HeaderOverride)
      .optional("remark", c.Remark);
  return r.json();
}

Result<std::vector<SellerChannel>> ListSellerChannels(const Client& c, const base::Context& ctx) {
  auto list = callData<channelList>(c, ctx, "GET", "/api/seller/channel");
  if (!list.ok()) return list.error();
  return std::move(list->items);
}

Result<std::int64_t> CreateSellerChannel(const Client& c, const base::Context& ctx, const SellerChannelCreate& rec) {
  const ojson body = toJSON(rec);
  auto r = callData<idOnly>(c, ctx, "POST", "/api/seller/channel", &body);
  if (!r.ok()) return r.error();
  return r->id;
}

Result<SellerEligibility> GetSellerEligibility(const Client& c, const base::Context& ctx) {
  return callData<SellerEligibility>(c, ctx, "GET", "/api/seller/eligibility");
}

Error TransferSellerQuota(const Client& c, const base::Context& ctx, std::int64_t quota) {
  if (quota <= 0) return base::errorf("quota must be positive, got %d", {quota});
  ojson body = ojson::object();
  body["quota"] = quota;
  return callNone(c, ctx, "POST", "/api/user/seller_transfer", &body);
}

Result<std::string> StartSellerClaudeOAuth(const Client& c, const base::Context& ctx, const std::string& name,
                                           const std::string& models) {
  const ojson body = nameModels(name, models);
  auto r = callData<claudeStart>(c, ctx, "POST", "/api/seller/claude/oauth/start", &body);
  if (!r.ok()) return r.error();
  return r->authorizeURL;
}

Result<SellerClaudeOAuthResult> CompleteSellerClaudeOAuth(const Client& c, const base::Context& ctx,
                                                          const std::string& input) {
  ojson body = ojson::object();
  body["input"] = input;
  auto r = callData<oauthResult>(c, ctx, "POST", "/api/seller/claude/oauth/complete", &body);
  if (!r.ok()) return r.error();
  return SellerClaudeOAuthResult{r->channel.id, r->expiresAt, r->lastRefresh};
}

Result<SellerCodexOAuthStart> StartSellerCodexOAuth(const Client& c, const base::Context& ctx, const std::string& name,
                                                    const std::string& models) {
  const ojson body = nameModels(name, models);
  return callData<SellerCodexOAuthStart>(c, ctx, "POST", "/api/seller/codex/device/start", &body,
                                         refusedWithPrefix("start codex device-auth"));
}

Result<SellerCodexPollResult> SellerCodexPoll(const Client& c, const base::Context& ctx, const std::string& flowID) {
  ojson body = ojson::object();
  body["flow_id"] = flowID;
  auto env = c.doEnvelope(ctx, "POST", "/api/seller/codex/device/poll", &body);
  if (!env.ok()) return env.error();
  SellerCodexPollResult out;
  if (env->success) {
    codexPollWire w;
    if (Error e = fromJSON(env->data, w)) return base::wrap(e, "decode response");
    out.State = SellerCodexPollState::Authorized;
    out.ChannelID = w.channel.id;
    out.Email = w.email;
    out.AccountID = w.accountID;
    return out;
  }
  if (env->code == "pending") out.State = SellerCodexPollState::Pending;
  else if (env->code == "slow_down") out.State = SellerCodexPollState::SlowDown;
  else if (env->code == "expired") out.State = SellerCodexPollState::Expired;
  else if (env->code == "denied") out.State = SellerCodexPollState::Denied;
  else return Error::New(env->message);
  return out;
}

}  // namespace tollvane::api
