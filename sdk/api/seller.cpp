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

Error fromJSON(const ojson& j, SellerSaleRow& r) {
  return ObjectReader(j)
      .get("created_at", r.CreatedAt)
      .get("model_name", r.ModelName)
      .get("prompt_tokens", r.PromptTokens)
      .get("completion_tokens", r.CompletionTokens)
      .get("buyer_charge", r.BuyerCharge)
      .get("seller_take", r.SellerTake)
      .get("buyer_anon", r.BuyerAnon)
      .error();
}

Error fromJSON(const ojson& j, SellerSalesPage& p) {
  return ObjectReader(j).get("items", p.Items).get("total", p.Total).error();
}

Error fromJSON(const ojson& j, ChannelRefreshResult& r) {
  return ObjectReader(j)
      .get("expires_at", r.ExpiresAt)
      .get("last_refresh", r.LastRefresh)
      .get("account_id", r.AccountID)
      .get("email", r.Email)
      .get("channel_id", r.ChannelID)
      .get("channel_type", r.ChannelType)
      .get("channel_name", r.ChannelName)
      .error();
}

Error fromJSON(const ojson& j, SellerLoopbackOAuthStart& s) {
  return ObjectReader(j).get("authorize_url", s.AuthorizeURL).get("state", s.State).error();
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

// The completion of a flow: {"channel":{"id":…},"expires_at":…,"last_refresh":…} flattened.
Result<SellerOAuthResult> oauthComplete(const Client& c, const base::Context& ctx, const std::string& path,
                                        const ojson& body) {
  auto r = callData<oauthResult>(c, ctx, "POST", path, &body);
  if (!r.ok()) return r.error();
  return SellerOAuthResult{r->channel.id, r->expiresAt, r->lastRefresh};
}

Result<SellerLoopbackOAuthStart> loopbackStart(const Client& c, const base::Context& ctx, const std::string& path,
                                               const std::string& name, const std::string& models,
                                               const std::string& redirectURI) {
  ojson body = nameModels(name, models);
  body["redirect_uri"] = redirectURI;
  return callData<SellerLoopbackOAuthStart>(c, ctx, "POST", path, &body);
}

Result<SellerOAuthResult> loopbackComplete(const Client& c, const base::Context& ctx, const std::string& path,
                                           const std::string& code, const std::string& state) {
  ojson body = ojson::object();
  body["code"] = code;
  body["state"] = state;
  return oauthComplete(c, ctx, path, body);
}

}  // namespace

ojson toJSON(const SellerChannelUpdate& u) {
  base::Record r;
  r.set("name", u.Name);
  r.optional("keys", u.Keys).optional("key_remarks", u.KeyRemarks);
  r.set("models", u.Models);
  r.optional("status_code_mapping", u.StatusCodeMap)
      .optional("test_model", u.TestModel)
      .optional("model_mapping", u.ModelMapping)
      .optional("remark", u.Remark);
  r.set("status", u.Status);
  return r.json();
}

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

Error UpdateSellerChannel(const Client& c, const base::Context& ctx, std::int64_t id, const SellerChannelUpdate& rec) {
  if (id <= 0) return base::errorf("update seller channel: invalid id %d", {id});
  const ojson body = toJSON(rec);
  return callNone(c, ctx, "PUT", base::goSprintf("/api/seller/channel/%d", {id}), &body);
}

Error DeleteSellerChannel(const Client& c, const base::Context& ctx, std::int64_t id) {
  if (id <= 0) return base::errorf("delete seller channel: invalid id %d", {id});
  return callNone(c, ctx, "DELETE", base::goSprintf("/api/seller/channel/%d", {id}));
}

Result<SellerSalesPage> GetSellerSales(const Client& c, const base::Context& ctx, std::int64_t page,
                                       std::int64_t pageSize) {
  Query q;
  q.number("page", page).number("page_size", pageSize);
  return callData<SellerSalesPage>(c, ctx, "GET", "/api/user/seller_sales" + q.encode());
}

Result<ChannelRefreshResult> RefreshChannelCredential(const Client& c, const base::Context& ctx, std::int64_t channelID,
                                                      const std::string& kind) {
  if (kind != "codex" && kind != "claude" && kind != "gemini")
    return base::errorf("refresh credential: unknown kind %q (want codex/claude/gemini)", {kind});
  if (channelID <= 0) return base::errorf("refresh credential: invalid channel id %d", {channelID});
  return callData<ChannelRefreshResult>(c, ctx, "POST",
                                        base::goSprintf("/api/channel/%d/%s/refresh", {channelID, kind}));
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
  return oauthComplete(c, ctx, "/api/seller/claude/oauth/complete", body);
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

Result<SellerCodexPollResult> PollSellerCodexUntilDone(const Client& c, const base::Context& ctx,
                                                       const std::string& flowID, std::int64_t interval,
                                                       const PollTiming& timing) {
  return pollUntilAuthorized<SellerCodexPollResult>(
      ctx, interval, timing, [&] { return SellerCodexPoll(c, ctx, flowID); }, ErrSellerCodexExpired,
      ErrSellerCodexDenied);
}

Result<SellerAntigravityOAuthStart> StartSellerAntigravityOAuth(const Client& c, const base::Context& ctx,
                                                                const std::string& name, const std::string& models,
                                                                const std::string& redirectURI) {
  return loopbackStart(c, ctx, "/api/seller/antigravity/oauth/start", name, models, redirectURI);
}

Result<SellerAntigravityOAuthResult> CompleteSellerAntigravityOAuth(const Client& c, const base::Context& ctx,
                                                                    const std::string& code, const std::string& state) {
  return loopbackComplete(c, ctx, "/api/seller/antigravity/oauth/complete", code, state);
}

Result<SellerGeminiOAuthStart> StartSellerGeminiOAuth(const Client& c, const base::Context& ctx,
                                                      const std::string& name, const std::string& models,
                                                      const std::string& redirectURI) {
  return loopbackStart(c, ctx, "/api/seller/gemini/oauth/start", name, models, redirectURI);
}

Result<SellerGeminiOAuthResult> CompleteSellerGeminiOAuth(const Client& c, const base::Context& ctx,
                                                          const std::string& code, const std::string& state) {
  return loopbackComplete(c, ctx, "/api/seller/gemini/oauth/complete", code, state);
}

}  // namespace tollvane::api
