#include "sdk/api/account.h"

#include "sdk/api/decode.h"
#include "sdk/api/endpoint.h"

namespace tollvane::api {

using base::Error;
using base::Result;

// ---------------------------------------------------------------- records --

Error fromJSON(const ojson& j, SelfData& v) {
  return ObjectReader(j)
      .get("id", v.ID)
      .get("username", v.Username)
      .get("email", v.Email)
      .get("avatar_url", v.AvatarURL)
      .get("quota", v.Quota)
      .get("used_quota", v.UsedQuota)
      .get("request_count", v.RequestCount)
      .get("seller_quota", v.SellerQuota)
      .get("aff_count", v.AffCount)
      .get("aff_quota", v.AffQuota)
      .get("role", v.Role)
      .get("setting", v.Setting)
      .error();
}

Error fromJSON(const ojson& j, StatusData& v) {
  return ObjectReader(j)
      .get("quota_per_unit", v.QuotaPerUnit)
      .get("quota_for_inviter", v.QuotaForInviter)
      .get("quota_for_invitee", v.QuotaForInvitee)
      .error();
}

Error fromJSON(const ojson& j, RelayModel& v) {
  ObjectReader r(j);
  // A member left out or given as null is an absent list; [] is a given one.
  if (j.is_object()) {
    auto it = j.find("supported_endpoint_types");
    if (it != j.end() && !it->is_null()) v.EndpointTypesGiven = true;
  }
  return r.get("id", v.ID)
      .get("owned_by", v.OwnedBy)
      .get("supported_endpoint_types", v.SupportedEndpointTypes)
      .get("chat_completions_bridge", v.ChatCompletionsBridge)
      .get("context_window", v.ContextWindow)
      .get("max_output", v.MaxOutput)
      .get("supports_thinking", v.SupportsThinking)
      .error();
}

Error fromJSON(const ojson& j, LogEntry& v) {
  return ObjectReader(j)
      .get("id", v.ID)
      .get("created_at", v.CreatedAt)
      .get("type", v.Type)
      .get("content", v.Content)
      .get("token_name", v.TokenName)
      .get("model_name", v.ModelName)
      .get("quota", v.Quota)
      .get("prompt_tokens", v.PromptTokens)
      .get("completion_tokens", v.CompletionTokens)
      .get("use_time", v.UseTime)
      .get("is_stream", v.IsStream)
      .get("channel", v.ChannelID)
      .get("channel_name", v.ChannelName)
      .get("channel_kind_slug", v.ChannelKindSlug)
      .get("token_id", v.TokenID)
      .get("group", v.Group)
      .get("ip", v.IP)
      .get("request_id", v.RequestID)
      .get("other", v.Other)
      .error();
}

Error fromJSON(const ojson& j, LogPage& v) {
  return ObjectReader(j).get("items", v.Items).get("total", v.Total).error();
}

Error fromJSON(const ojson& j, LogStat& v) {
  return ObjectReader(j).get("quota", v.Quota).get("rpm", v.RPM).get("tpm", v.TPM).error();
}

Error fromJSON(const ojson& j, ModelQuotaSummary& v) {
  return ObjectReader(j)
      .get("model_name", v.ModelName)
      .get("channel_kind_slug", v.ChannelKindSlug)
      .get("quota", v.Quota)
      .get("count", v.Count)
      .error();
}

Error fromJSON(const ojson& j, QuotaDay& v) {
  return ObjectReader(j)
      .get("id", v.ID)
      .get("user_id", v.UserID)
      .get("username", v.Username)
      .get("model_name", v.ModelName)
      .get("created_at", v.CreatedAt)
      .get("token_used", v.TokenUsed)
      .get("prompt_tokens", v.PromptTokens)
      .get("cache_tokens", v.CacheTokens)
      .get("cache_write_tokens", v.CacheWriteTokens)
      .get("count", v.Count)
      .get("quota", v.Quota)
      .error();
}

Error fromJSON(const ojson& j, UserModel& v) { return ObjectReader(j).get("id", v.ID).get("vendor", v.Vendor).error(); }

Error fromJSON(const ojson& j, PricingRow& v) {
  return ObjectReader(j)
      .get("model_name", v.ModelName)
      .get("vendor_id", v.VendorID)
      .get("quota_type", v.QuotaType)
      .get("model_ratio", v.ModelRatio)
      .get("model_price", v.ModelPrice)
      .get("completion_ratio", v.CompletionRatio)
      .get("owner_by", v.OwnerBy)
      .error();
}

Error fromJSON(const ojson& j, Pricing& v) {
  return ObjectReader(j)
      .get("data", v.Rows)
      .get("group_ratio", v.GroupRatio)
      .get("usable_group", v.UsableGroup)
      .error();
}

Error fromJSON(const ojson& j, TokenUsage& v) {
  return ObjectReader(j)
      .get("object", v.Object)
      .get("name", v.Name)
      .get("total_granted", v.TotalGranted)
      .get("total_used", v.TotalUsed)
      .get("total_available", v.TotalAvailable)
      .get("unlimited_quota", v.UnlimitedQuota)
      .get("model_limits", v.ModelLimits)
      .get("model_limits_enabled", v.ModelLimitsEnabled)
      .get("expires_at", v.ExpiresAt)
      .error();
}

Error fromJSON(const ojson& j, ModelPerf& v) {
  return ObjectReader(j)
      .get("model_name", v.ModelName)
      .get("avg_latency_ms", v.AvgLatencyMs)
      .get("success_rate", v.SuccessRate)
      .get("avg_tps", v.AvgTps)
      .get("request_count", v.RequestCount)
      .error();
}

Error fromJSON(const ojson& j, UpstreamComponent& v) {
  return ObjectReader(j).get("name", v.Name).get("status", v.Status).error();
}

Error fromJSON(const ojson& j, UpstreamIncident& v) {
  return ObjectReader(j)
      .get("name", v.Name)
      .get("status", v.Status)
      .get("impact", v.Impact)
      .get("updated_at", v.UpdatedAt)
      .error();
}

Error fromJSON(const ojson& j, UpstreamProvider& v) {
  return ObjectReader(j)
      .get("id", v.ID)
      .get("name", v.Name)
      .get("short", v.Short)
      .get("status_url", v.StatusURL)
      .get("indicator", v.Indicator)
      .get("description", v.Description)
      .get("components", v.Components)
      .get("incidents", v.Incidents)
      .get("fetched_at", v.FetchedAt)
      .error();
}

Error fromJSON(const ojson& j, JumpSessionResult& v) {
  return ObjectReader(j)
      .get("session_id", v.SessionID)
      .get("verification_phrase", v.VerificationPhrase)
      .get("expires_in", v.ExpiresIn)
      .error();
}

ojson toJSON(const RelayModel& m) {
  ojson j = ojson::object();
  j["id"] = m.ID;
  j["owned_by"] = m.OwnedBy;
  j["supported_endpoint_types"] = m.endpointTypesAbsent() ? ojson(nullptr) : ojson(m.SupportedEndpointTypes);
  j["chat_completions_bridge"] = m.ChatCompletionsBridge;
  j["context_window"] = m.ContextWindow;
  j["max_output"] = m.MaxOutput;
  j["supports_thinking"] = m.SupportsThinking;
  return j;
}

ojson toJSON(const LogEntry& e) {
  ojson j = ojson::object();
  j["id"] = e.ID;
  j["created_at"] = e.CreatedAt;
  j["type"] = e.Type;
  j["content"] = e.Content;
  j["token_name"] = e.TokenName;
  j["model_name"] = e.ModelName;
  j["quota"] = e.Quota;
  j["prompt_tokens"] = e.PromptTokens;
  j["completion_tokens"] = e.CompletionTokens;
  j["use_time"] = e.UseTime;
  j["is_stream"] = e.IsStream;
  j["channel"] = e.ChannelID;
  j["channel_name"] = e.ChannelName;
  j["channel_kind_slug"] = e.ChannelKindSlug;
  j["token_id"] = e.TokenID;
  j["group"] = e.Group;
  j["ip"] = e.IP;
  if (!e.RequestID.empty()) j["request_id"] = e.RequestID;
  j["other"] = e.Other;
  return j;
}

ojson toJSON(const PricingRow& r) {
  ojson j = ojson::object();
  j["model_name"] = r.ModelName;
  if (r.VendorID != 0) j["vendor_id"] = r.VendorID;
  j["quota_type"] = r.QuotaType;
  j["model_ratio"] = r.ModelRatio;
  j["model_price"] = r.ModelPrice;
  j["completion_ratio"] = r.CompletionRatio;
  if (!r.OwnerBy.empty()) j["owner_by"] = r.OwnerBy;
  return j;
}

// ------------------------------------------------------------- operations --

namespace {

Error envelopeRefusal(const std::string& message) { return makeEnvelopeError(message); }

// A reply decoded whole as T (not an envelope).
template <class T>
Result<T> plainReply(const Client& c, const base::Context& ctx, std::string_view path) {
  ojson reply;
  if (Error e = c.doRequest(ctx, "GET", path, nullptr, &reply)) return e;
  auto v = decodeAs<T>(reply);
  if (!v.ok()) return base::wrap(v.error(), "decode response");
  return v;
}

struct modelList {
  std::vector<RelayModel> data;
};
Error fromJSON(const ojson& j, modelList& v) { return ObjectReader(j).get("data", v.data).error(); }

struct perfData {
  std::vector<ModelPerf> models;
};
Error fromJSON(const ojson& j, perfData& v) { return ObjectReader(j).get("models", v.models).error(); }

struct upstreamData {
  std::vector<UpstreamProvider> providers;
};
Error fromJSON(const ojson& j, upstreamData& v) { return ObjectReader(j).get("providers", v.providers).error(); }

struct tokenUsageReply {
  bool code = false;
  std::string message;
  TokenUsage data;
};
Error fromJSON(const ojson& j, tokenUsageReply& v) {
  return ObjectReader(j).get("code", v.code).get("message", v.message).get("data", v.data).error();
}

struct feedbackReply {
  bool success = false;
  std::string code;
  std::string message;
};
Error fromJSON(const ojson& j, feedbackReply& v) {
  return ObjectReader(j).get("success", v.success).get("code", v.code).get("message", v.message).error();
}

std::string dateRange(std::int64_t start, std::int64_t end) {
  return Query().nonZero("start_timestamp", start).nonZero("end_timestamp", end).encode();
}

}  // namespace

std::string LogFilter::query() const {
  return Query()
      .nonZero("type", Type)
      .nonZero("start_timestamp", Start)
      .nonZero("end_timestamp", End)
      .text("token_name", TokenName)
      .text("model_name", ModelName)
      .text("group", Group)
      .text("request_id", RequestID)
      .number("p", Page)
      .number("page_size", PageSize)
      .encode();
}

bool FeedbackKind::Valid() const { return value == "bug" || value == "feature" || value == "other"; }

Result<SelfData> GetSelf(const Client& c, const base::Context& ctx) {
  return callData<SelfData>(c, ctx, "GET", "/api/user/self", nullptr, envelopeRefusal);
}

Result<StatusData> GetStatus(const Client& c, const base::Context& ctx) {
  return callData<StatusData>(c, ctx, "GET", "/api/status", nullptr, envelopeRefusal);
}

Error ProbeRelayToken(const Client& c, const base::Context& ctx) {
  // A 2xx alone proves nothing: a captive portal or a proxy in the way
  // answers with a page of its own. Only the relay's model list counts.
  ojson reply;
  if (Error e = c.doRequest(ctx, "GET", "/v1/models", nullptr, &reply)) return e;
  const auto data = reply.is_object() ? reply.find("data") : reply.end();
  if (!reply.is_object() || data == reply.end() || !data->is_array())
    return Error::Wrapf(ErrUnexpectedReply, "decode response: the reply is not a model list");
  if (auto list = decodeAs<modelList>(reply); !list.ok())
    return Error::Wrapf(ErrUnexpectedReply, "decode response: " + list.error().message());
  return {};
}

Result<std::vector<RelayModel>> RelayModelCatalog(const Client& c, const base::Context& ctx) {
  auto list = plainReply<modelList>(c, ctx, "/v1/models");
  if (!list.ok()) return list.error();
  std::vector<RelayModel> out;
  for (auto& m : list->data) {
    if (!m.ID.empty()) out.push_back(std::move(m));
  }
  return out;
}

Result<std::vector<std::string>> RelayModels(const Client& c, const base::Context& ctx) {
  auto models = RelayModelCatalog(c, ctx);
  if (!models.ok()) return models.error();
  std::vector<std::string> ids;
  ids.reserve(models->size());
  for (const auto& m : *models) ids.push_back(m.ID);
  return ids;
}

Result<LogPage> ListUserLogs(const Client& c, const base::Context& ctx, const LogFilter& f) {
  return callData<LogPage>(c, ctx, "GET", "/api/log/self" + f.query());
}

Result<LogStat> SelfLogStat(const Client& c, const base::Context& ctx, const LogFilter& f) {
  LogFilter unpaged = f;
  unpaged.Page = 0;
  unpaged.PageSize = 0;
  return callData<LogStat>(c, ctx, "GET", "/api/log/self/stat" + unpaged.query());
}

Result<std::vector<ModelQuotaSummary>> UserLogModelSummary(const Client& c, const base::Context& ctx,
                                                           std::int64_t start, std::int64_t end) {
  return callData<std::vector<ModelQuotaSummary>>(c, ctx, "GET", "/api/log/self/model_summary" + dateRange(start, end));
}

Result<std::vector<QuotaDay>> UserQuotaDates(const Client& c, const base::Context& ctx, std::int64_t start,
                                             std::int64_t end) {
  return callData<std::vector<QuotaDay>>(c, ctx, "GET", "/api/data/self" + dateRange(start, end));
}

Result<std::vector<UserModel>> UserModels(const Client& c, const base::Context& ctx) {
  auto models = callData<std::vector<UserModel>>(c, ctx, "GET", "/api/user/models");
  if (!models.ok()) return models;
  std::erase_if(*models, [](const UserModel& m) { return m.ID.empty(); });
  return models;
}

Result<Pricing> GetPricing(const Client& c, const base::Context& ctx) {
  return plainReply<Pricing>(c, ctx, "/api/pricing");
}

Result<TokenUsage> GetTokenUsage(const Client& c, const base::Context& ctx) {
  auto reply = plainReply<tokenUsageReply>(c, ctx, "/api/usage/token/");
  if (!reply.ok()) return reply.error();
  if (!reply->code) return refusedWithFallback("token usage: request rejected")(reply->message);
  return reply->data;
}

Result<std::vector<ModelPerf>> GetPerfSummary(const Client& c, const base::Context& ctx, std::int64_t hours) {
  auto data = callData<perfData>(c, ctx, "GET", "/api/perf-metrics/summary" + Query().number("hours", hours).encode());
  if (!data.ok()) return data.error();
  return data->models;
}

Result<std::vector<UpstreamProvider>> GetUpstreamStatus(const Client& c, const base::Context& ctx) {
  auto data = callData<upstreamData>(c, ctx, "GET", "/api/upstream-status");
  if (!data.ok()) return data.error();
  return data->providers;
}

Error SubmitFeedback(const Client& c, const base::Context& ctx, const FeedbackKind& kind, const std::string& content,
                     const std::string& contact, const std::string& pageURL) {
  ojson body = ojson::object();
  body["kind"] = kind.value;
  body["content"] = content;
  if (!contact.empty()) body["contact"] = contact;
  if (!pageURL.empty()) body["page_url"] = pageURL;
  ojson raw;
  if (Error e = c.doRequest(ctx, "POST", "/api/user/feedback", &body, &raw)) return e;
  auto reply = decodeAs<feedbackReply>(raw);
  if (!reply.ok()) return base::wrap(reply.error(), "decode response");
  if (reply->success) return {};
  std::string message = reply->message.empty() ? "feedback was not accepted" : reply->message;
  return Error::WithPayload(message, FeedbackError{reply->code, message});
}

Result<JumpSessionResult> CreateJumpSession(const Client& c, const base::Context& ctx) {
  return callData<JumpSessionResult>(c, ctx, "POST", "/api/cli/jump-session");
}

}  // namespace tollvane::api
