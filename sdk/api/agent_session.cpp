#include "sdk/api/agent_session.h"

#include "base/strings.h"
#include "base/url.h"
#include "sdk/api/decode.h"
#include "sdk/api/endpoint.h"

namespace tollvane::api {

using base::Error;
using base::Result;

namespace {

Error readSummary(const ojson& j, AgentSessionSummary& v) {
  return ObjectReader(j)
      .get("id", v.ID)
      .get("agent_kind", v.AgentKind)
      .get("agent_version", v.AgentVersion)
      .get("identity_source", v.IdentitySource)
      .get("identity_confidence", v.IdentityConfidence)
      .get("status", v.Status)
      .get("first_seen_at", v.FirstSeenAt)
      .get("last_seen_at", v.LastSeenAt)
      .get("request_count", v.RequestCount)
      .get("observed_requests", v.ObservedRequests)
      .get("models", v.Models)
      .get("prompt_tokens", v.PromptTokens)
      .get("completion_tokens", v.CompletionTokens)
      .get("quota", v.Quota)
      .get("average_latency_ms", v.AverageLatencyMS)
      .get("error_count", v.ErrorCount)
      .get("positive_feedback", v.PositiveFeedback)
      .get("negative_feedback", v.NegativeFeedback)
      .get("ceiling_quota", v.CeilingQuota)
      .get("ceiling_alert_threshold", v.CeilingAlertThreshold)
      .get("budget_status", v.BudgetStatus)
      .error();
}

Error validateAgentSessionOrgID(std::int64_t orgID) {
  if (orgID < 0) return Error::New("agent session org id cannot be negative");
  return {};
}

}  // namespace

Error fromJSON(const ojson& j, AgentSessionSummary& v) { return readSummary(j, v); }

Error fromJSON(const ojson& j, AgentSessionList& v) {
  return ObjectReader(j)
      .get("items", v.Items)
      .get("total", v.Total)
      .get("page", v.Page)
      .get("page_size", v.PageSize)
      .get("observability_available", v.ObservabilityAvailable)
      .error();
}

Error fromJSON(const ojson& j, AgentSessionRouteAttempt& v) {
  return ObjectReader(j)
      .get("attempt_no", v.AttemptNo)
      .get("retry_no", v.RetryNo)
      .get("requested_model", v.RequestedModel)
      .get("resolved_model", v.ResolvedModel)
      .get("route_group", v.RouteGroup)
      .get("provider", v.Provider)
      .get("decision_reason", v.DecisionReason)
      .get("fallback_reason", v.FallbackReason)
      .get("status", v.Status)
      .get("error_code", v.ErrorCode)
      .get("http_status", v.HTTPStatus)
      .get("started_at", v.StartedAt)
      .get("latency_ms", v.LatencyMS)
      .error();
}

Error fromJSON(const ojson& j, AgentSessionRouteUsage& v) {
  return ObjectReader(j)
      .get("model_name", v.ModelName)
      .get("provider", v.Provider)
      .get("prompt_tokens", v.PromptTokens)
      .get("completion_tokens", v.CompletionTokens)
      .get("cache_read_tokens", v.CacheReadTokens)
      .get("cache_write_tokens", v.CacheWriteTokens)
      .get("quota", v.Quota)
      .get("use_time_seconds", v.UseTimeSeconds)
      .error();
}

Error fromJSON(const ojson& j, AgentSessionRequestFeedback& v) {
  return ObjectReader(j).get("rating", v.Rating).get("reason", v.Reason).error();
}

Error fromJSON(const ojson& j, AgentSessionPromptAudit& v) {
  return ObjectReader(j).get("decision", v.Decision).get("risk_level", v.RiskLevel).get("action", v.Action).error();
}

Error fromJSON(const ojson& j, AgentSessionRequest& v) {
  return ObjectReader(j)
      .get("request_id", v.RequestID)
      .get("started_at", v.StartedAt)
      .get("requested_model", v.RequestedModel)
      .get("resolved_model", v.ResolvedModel)
      .get("route_group", v.RouteGroup)
      .get("status", v.Status)
      .get("error_code", v.ErrorCode)
      .get("http_status", v.HTTPStatus)
      .get("latency_ms", v.LatencyMS)
      .get("attempts", v.Attempts)
      .get("usage", v.Usage)
      .get("can_open_log", v.CanOpenLog)
      .get("feedback", v.Feedback)
      .get("prompt_audit", v.PromptAudit)
      .error();
}

Error fromJSON(const ojson& j, AgentSessionDetail& v) {
  if (Error e = readSummary(j, v.Summary)) return e;
  return ObjectReader(j)
      .get("requests", v.Requests)
      .get("observability_available", v.ObservabilityAvailable)
      .get("timeline_truncated", v.TimelineTruncated)
      .error();
}

Error fromJSON(const ojson& j, AgentSessionPolicy& v) {
  return ObjectReader(j)
      .get("ceiling_quota", v.CeilingQuota)
      .get("alert_threshold", v.AlertThreshold)
      .get("used_quota", v.UsedQuota)
      .get("budget_status", v.BudgetStatus)
      .error();
}

std::string AgentSessionListFilter::query() const {
  return Query()
      .always("include_policy", "true")
      .number("page", Page)
      .number("page_size", PageSize)
      .number("org_id", OrgID)
      .number("started_at", StartedAt)
      .number("ended_at", EndedAt)
      .text("agent_kind", AgentKind)
      .text("identity_source", IdentitySource)
      .text("identity_confidence", IdentityConfidence)
      .text("status", Status)
      .text("model", Model)
      .text("feedback", Feedback)
      .encode();
}

Result<std::string> agentSessionPath(const std::string& sessionID, const std::string& suffix, std::int64_t orgID,
                                     bool includePolicy) {
  if (Error e = validateAgentSessionOrgID(orgID)) return e;
  const std::string id(base::trimSpace(sessionID));
  if (id.empty()) return Error::New("agent session id is empty");
  Query q;
  q.number("org_id", orgID);
  if (includePolicy) q.always("include_policy", "true");
  return "/api/user/agent-sessions/" + base::pathEscape(id) + suffix + q.encode();
}

Result<AgentSessionList> ListAgentSessions(const Client& c, const base::Context& ctx,
                                           const AgentSessionListFilter& filter) {
  if (Error e = validateAgentSessionOrgID(filter.OrgID)) return e;
  return callData<AgentSessionList>(c, ctx, "GET", "/api/user/agent-sessions" + filter.query());
}

Result<AgentSessionDetail> GetAgentSession(const Client& c, const base::Context& ctx, const std::string& sessionID,
                                           std::int64_t orgID) {
  auto path = agentSessionPath(sessionID, "", orgID, true);
  if (!path.ok()) return path.error();
  return callData<AgentSessionDetail>(c, ctx, "GET", *path);
}

Result<AgentSessionPolicy> UpdateAgentSessionPolicy(const Client& c, const base::Context& ctx,
                                                    const std::string& sessionID, const AgentSessionPolicyInput& policy,
                                                    std::int64_t orgID) {
  auto path = agentSessionPath(sessionID, "/policy", orgID, false);
  if (!path.ok()) return path.error();
  const ojson body = {{"ceiling_quota", policy.CeilingQuota}, {"alert_threshold", policy.AlertThreshold}};
  return callData<AgentSessionPolicy>(c, ctx, "PUT", *path, &body);
}

Error DeleteAgentSession(const Client& c, const base::Context& ctx, const std::string& sessionID, std::int64_t orgID) {
  auto path = agentSessionPath(sessionID, "", orgID, false);
  if (!path.ok()) return path.error();
  auto data = callData<ojson>(c, ctx, "DELETE", *path);
  if (!data.ok()) return data.error();
  bool deleted = false;
  if (Error e = ObjectReader(*data).get("deleted", deleted).error()) return base::wrap(e, "decode response");
  if (!deleted) return Error::New("agent session delete was not confirmed");
  return {};
}

}  // namespace tollvane::api
