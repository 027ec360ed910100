// Account, status, relay catalogue, usage, log, pricing, performance and
// upstream-status reads, feedback and the dashboard jump session.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "sdk/api/client.h"

namespace tollvane::api {

struct SelfData {
  std::int64_t ID = 0;
  std::string Username;
  std::string Email;
  std::string AvatarURL;
  std::int64_t Quota = 0;
  std::int64_t UsedQuota = 0;
  std::int64_t RequestCount = 0;
  std::int64_t SellerQuota = 0;
  std::int64_t AffCount = 0;
  std::int64_t AffQuota = 0;
  std::int64_t Role = 0;
  std::string Setting;  // the account's settings as a JSON text
};

struct StatusData {
  double QuotaPerUnit = 0;
  double QuotaForInviter = 0;
  double QuotaForInvitee = 0;
};

struct RelayModel {
  std::string ID;
  std::string OwnedBy;
  std::vector<std::string> SupportedEndpointTypes;
  // Whether the relay gave a list at all. A model without one serves every
  // endpoint type, while a given empty list makes it no chat model, so the
  // two must stay apart. A non-empty list counts as given either way.
  bool EndpointTypesGiven = false;
  bool ChatCompletionsBridge = false;
  std::int64_t ContextWindow = 0;
  std::int64_t MaxOutput = 0;
  bool SupportsThinking = false;

  bool endpointTypesAbsent() const { return !EndpointTypesGiven && SupportedEndpointTypes.empty(); }
};

struct LogEntry {
  std::int64_t ID = 0;
  std::int64_t CreatedAt = 0;
  std::int64_t Type = 0;
  std::string Content;
  std::string TokenName;
  std::string ModelName;
  std::int64_t Quota = 0;
  std::int64_t PromptTokens = 0;
  std::int64_t CompletionTokens = 0;
  std::int64_t UseTime = 0;
  bool IsStream = false;
  std::int64_t ChannelID = 0;  // "channel"
  std::string ChannelName;
  std::string ChannelKindSlug;
  std::int64_t TokenID = 0;
  std::string Group;
  std::string IP;
  std::string RequestID;  // left out of records when empty
  std::string Other;
};

// The query of the log endpoints.
struct LogFilter {
  std::int64_t Type = 0;
  std::int64_t Start = 0;
  std::int64_t End = 0;
  std::string TokenName;
  std::string ModelName;
  std::string Group;
  std::string RequestID;
  std::int64_t Page = 0;
  std::int64_t PageSize = 0;

  // "?" and the set parameters with their names in sorted order, or "".
  std::string query() const;
};

struct LogPage {
  std::vector<LogEntry> Items;
  std::int64_t Total = 0;
};

struct LogStat {
  std::int64_t Quota = 0;
  double RPM = 0;
  double TPM = 0;
};

struct ModelQuotaSummary {
  std::string ModelName;
  std::string ChannelKindSlug;
  std::int64_t Quota = 0;
  std::int64_t Count = 0;
};

struct QuotaDay {
  std::int64_t ID = 0;
  std::int64_t UserID = 0;
  std::string Username;
  std::string ModelName;
  std::int64_t CreatedAt = 0;
  std::int64_t TokenUsed = 0;
  std::int64_t PromptTokens = 0;
  std::int64_t CacheTokens = 0;
  std::int64_t CacheWriteTokens = 0;
  std::int64_t Count = 0;
  std::int64_t Quota = 0;
};

struct UserModel {
  std::string ID;
  std::string Vendor;
};

struct PricingRow {
  std::string ModelName;
  std::int64_t VendorID = 0;  // left out of records when 0
  std::int64_t QuotaType = 0;
  double ModelRatio = 0;
  double ModelPrice = 0;
  double CompletionRatio = 0;
  std::string OwnerBy;  // left out of records when empty
};

struct Pricing {
  std::vector<PricingRow> Rows;  // "data"
  std::map<std::string, double> GroupRatio;
  std::map<std::string, std::string> UsableGroup;
};

struct TokenUsage {
  std::string Object;
  std::string Name;
  std::int64_t TotalGranted = 0;
  std::int64_t TotalUsed = 0;
  std::int64_t TotalAvailable = 0;
  bool UnlimitedQuota = false;
  std::map<std::string, bool> ModelLimits;
  bool ModelLimitsEnabled = false;
  std::int64_t ExpiresAt = 0;
};

struct ModelPerf {
  std::string ModelName;
  std::int64_t AvgLatencyMs = 0;
  double SuccessRate = 0;
  double AvgTps = 0;
  std::int64_t RequestCount = 0;
};

struct UpstreamComponent {
  std::string Name;
  std::string Status;
};

struct UpstreamIncident {
  std::string Name;
  std::string Status;
  std::string Impact;
  std::string UpdatedAt;
};

struct UpstreamProvider {
  std::string ID;
  std::string Name;
  std::string Short;
  std::string StatusURL;
  std::string Indicator;
  std::string Description;
  std::vector<UpstreamComponent> Components;
  std::vector<UpstreamIncident> Incidents;
  std::int64_t FetchedAt = 0;
};

// "bug", "feature" or "other".
struct FeedbackKind {
  std::string value;
  bool Valid() const;
};

// A refused feedback: the service's code and message; its text is the message.
struct FeedbackError {
  std::string Code;
  std::string Message;
};

struct JumpSessionResult {
  std::string SessionID;
  std::string VerificationPhrase;
  std::int64_t ExpiresIn = 0;
};

// The signed-in account; a refusal is an EnvelopeError.
base::Result<SelfData> GetSelf(const Client& c, const base::Context& ctx);
// Public service status; a refusal is an EnvelopeError.
base::Result<StatusData> GetStatus(const Client& c, const base::Context& ctx);
// Succeeds when the relay accepts the client's token and answers with its
// model list: a refusal is an APIError, any other 2xx reply
// ErrUnexpectedReply.
base::Error ProbeRelayToken(const Client& c, const base::Context& ctx);
// The relay's models in reply order, entries without an id dropped.
base::Result<std::vector<RelayModel>> RelayModelCatalog(const Client& c, const base::Context& ctx);
base::Result<std::vector<std::string>> RelayModels(const Client& c, const base::Context& ctx);
base::Result<LogPage> ListUserLogs(const Client& c, const base::Context& ctx, const LogFilter& f);
base::Result<LogStat> SelfLogStat(const Client& c, const base::Context& ctx, const LogFilter& f);
base::Result<std::vector<ModelQuotaSummary>> UserLogModelSummary(const Client& c, const base::Context& ctx,
                                                                 std::int64_t start, std::int64_t end);
base::Result<std::vector<QuotaDay>> UserQuotaDates(const Client& c, const base::Context& ctx, std::int64_t start,
                                                   std::int64_t end);
base::Result<std::vector<UserModel>> UserModels(const Client& c, const base::Context& ctx);
base::Result<Pricing> GetPricing(const Client& c, const base::Context& ctx);
base::Result<TokenUsage> GetTokenUsage(const Client& c, const base::Context& ctx);
base::Result<std::vector<ModelPerf>> GetPerfSummary(const Client& c, const base::Context& ctx, std::int64_t hours);
base::Result<std::vector<UpstreamProvider>> GetUpstreamStatus(const Client& c, const base::Context& ctx);
base::Error SubmitFeedback(const Client& c, const base::Context& ctx, const FeedbackKind& kind,
                           const std::string& content, const std::string& contact, const std::string& pageURL);
base::Result<JumpSessionResult> CreateJumpSession(const Client& c, const base::Context& ctx);

// Records of the reads, as the machine-readable commands print them (keys in
// wire order; the fields marked "left out when empty" are omitted).
ojson toJSON(const RelayModel& m);
ojson toJSON(const LogEntry& e);
ojson toJSON(const PricingRow& r);

// Reads a log row; the operators' view of a row (admin_logs.h) builds on it.
base::Error fromJSON(const ojson& j, LogEntry& e);

}  // namespace tollvane::api
