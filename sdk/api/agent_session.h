// Agent sessions: the relay requests of one run of an AI coding agent grouped
// by the service, with usage, a request timeline with routing attempts,
// feedback and a spending ceiling. A library for callers outside the client's
// own commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "sdk/api/client.h"

namespace tollvane::api {

// Text types whose values the service defines; passed through as they come.
using AgentSessionIdentitySource = std::string;
using AgentSessionIdentityConfidence = std::string;
using AgentSessionStatus = std::string;
using AgentSessionFeedback = std::string;
using AgentSessionBudgetStatus = std::string;
using AgentSessionAttemptStatus = std::string;

struct AgentSessionListFilter {
  std::int64_t Page = 0;
  std::int64_t PageSize = 0;
  std::int64_t OrgID = 0;
  std::int64_t StartedAt = 0;
  std::int64_t EndedAt = 0;
  std::string AgentKind;
  AgentSessionIdentitySource IdentitySource;
  AgentSessionIdentityConfidence IdentityConfidence;
  AgentSessionStatus Status;
  std::string Model;
  AgentSessionFeedback Feedback;

  // "?include_policy=true" and the set parameters, keys in byte order.
  std::string query() const;
};

struct AgentSessionSummary {
  std::string ID;
  std::string AgentKind;
  std::string AgentVersion;
  AgentSessionIdentitySource IdentitySource;
  AgentSessionIdentityConfidence IdentityConfidence;
  AgentSessionStatus Status;
  std::int64_t FirstSeenAt = 0;
  std::int64_t LastSeenAt = 0;
  std::int64_t RequestCount = 0;
  std::int64_t ObservedRequests = 0;
  std::vector<std::string> Models;
  std::int64_t PromptTokens = 0;
  std::int64_t CompletionTokens = 0;
  std::int64_t Quota = 0;
  std::int64_t AverageLatencyMS = 0;
  std::int64_t ErrorCount = 0;
  std::int64_t PositiveFeedback = 0;
  std::int64_t NegativeFeedback = 0;
  std::int64_t CeilingQuota = 0;
  std::int64_t CeilingAlertThreshold = 0;
  AgentSessionBudgetStatus BudgetStatus;
};

struct AgentSessionList {
  std::vector<AgentSessionSummary> Items;
  std::int64_t Total = 0;
  std::int64_t Page = 0;
  std::int64_t PageSize = 0;
  bool ObservabilityAvailable = false;
};

struct AgentSessionRouteAttempt {
  std::int64_t AttemptNo = 0;
  std::int64_t RetryNo = 0;
  std::string RequestedModel;
  std::string ResolvedModel;
  std::string RouteGroup;
  std::string Provider;
  std::string DecisionReason;
  std::string FallbackReason;
  AgentSessionAttemptStatus Status;
  std::string ErrorCode;
  std::int64_t HTTPStatus = 0;
  std::int64_t StartedAt = 0;
  std::int64_t LatencyMS = 0;
};

struct AgentSessionRouteUsage {
  std::string ModelName;
  std::string Provider;
  std::int64_t PromptTokens = 0;
  std::int64_t CompletionTokens = 0;
  std::int64_t CacheReadTokens = 0;
  std::int64_t CacheWriteTokens = 0;
  std::int64_t Quota = 0;
  std::int64_t UseTimeSeconds = 0;
};

struct AgentSessionRequestFeedback {
  AgentSessionFeedback Rating;
  std::string Reason;
};

struct AgentSessionPromptAudit {
  std::string Decision;
  std::string RiskLevel;
  std::string Action;
};

struct AgentSessionRequest {
  std::string RequestID;
  std::int64_t StartedAt = 0;
  std::string RequestedModel;
  std::string ResolvedModel;
  std::string RouteGroup;
  AgentSessionAttemptStatus Status;
  std::string ErrorCode;
  std::int64_t HTTPStatus = 0;
  std::int64_t LatencyMS = 0;
  std::vector<AgentSessionRouteAttempt> Attempts;
  std::optional<AgentSessionRouteUsage> Usage;
  bool CanOpenLog = false;
  std::optional<AgentSessionRequestFeedback> Feedback;
  std::optional<AgentSessionPromptAudit> PromptAudit;
};

// The summary's keys sit at the top level of the same object.
struct AgentSessionDetail {
  AgentSessionSummary Summary;
  std::vector<AgentSessionRequest> Requests;
  bool ObservabilityAvailable = false;
  bool TimelineTruncated = false;
};

// Both keys are always sent.
struct AgentSessionPolicyInput {
  std::int64_t CeilingQuota = 0;
  std::int64_t AlertThreshold = 0;
};

struct AgentSessionPolicy {
  std::int64_t CeilingQuota = 0;
  std::int64_t AlertThreshold = 0;
  std::int64_t UsedQuota = 0;
  AgentSessionBudgetStatus BudgetStatus;
};

// "/api/user/agent-sessions/<id><suffix>" with the id trimmed and escaped as
// one path segment, then "?org_id=…" (org > 0) and "include_policy=true"
// (when asked). A negative org fails with "agent session org id cannot be
// negative", a blank id with "agent session id is empty".
base::Result<std::string> agentSessionPath(const std::string& sessionID, const std::string& suffix, std::int64_t orgID,
                                           bool includePolicy);

base::Result<AgentSessionList> ListAgentSessions(const Client& c, const base::Context& ctx,
                                                 const AgentSessionListFilter& filter);
base::Result<AgentSessionDetail> GetAgentSession(const Client& c, const base::Context& ctx,
                                                 const std::string& sessionID, std::int64_t orgID);
base::Result<AgentSessionPolicy> UpdateAgentSessionPolicy(const Client& c, const base::Context& ctx,
                                                          const std::string& sessionID,
                                                          const AgentSessionPolicyInput& policy, std::int64_t orgID);
// Succeeds only when the service confirms with data.deleted true.
base::Error DeleteAgentSession(const Client& c, const base::Context& ctx, const std::string& sessionID,
                               std::int64_t orgID);

}  // namespace tollvane::api
