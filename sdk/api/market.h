// The buyer's side of the marketplace: demands (a wish to buy capacity for a
// model under a price ceiling), disputes between two users, and abuse
// reports (which may be filed without signing in).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "sdk/api/client.h"

namespace tollvane::api {

struct DemandSubmit {
  std::string Title;
  std::string ModelName;
  double MaxPricePerMTokenUSD = 0;
  std::int64_t MonthlyTokenEstimate = 0;
  std::string TermDescription;    // left out when empty
  bool RequireOAuth = false;      // left out when false
  std::int64_t MinHealthBP = 0;   // left out when 0
  std::int64_t MaxLatencyMs = 0;  // left out when 0
  std::string Description;        // left out when empty
  std::int64_t ExpiresAt = 0;     // left out when 0 (never expires)
};

struct Demand {
  std::int64_t ID = 0;
  std::int64_t UserID = 0;
  std::int64_t CreatedAt = 0;
  std::int64_t UpdatedAt = 0;
  std::string Title;
  std::string ModelName;
  std::int64_t MaxPricePerMTokenUSDQuota = 0;  // quota units per million tokens
  std::int64_t MonthlyTokenEstimate = 0;
  std::string TermDescription;
  bool RequireOAuth = false;
  std::int64_t MinHealthBP = 0;
  std::int64_t MaxLatencyMs = 0;
  std::string Description;
  std::int64_t ExpiresAt = 0;
  std::string State;
};

struct DisputeSubmit {
  std::int64_t CounterpartyUserID = 0;
  std::string Type;
  std::string TargetKind;
  std::string TargetID;
  std::int64_t AmountQuota = 0;  // left out when 0
  std::string Description;
};

struct Dispute {
  std::int64_t ID = 0;
  std::int64_t OpenerUserID = 0;
  std::int64_t CounterpartyUserID = 0;
  std::string Type;
  std::string TargetKind;
  std::string TargetID;
  std::int64_t AmountQuota = 0;
  std::string Description;
  std::string State;
  std::int64_t OpenedAt = 0;
  std::int64_t UpdatedAt = 0;
  std::int64_t ResolvedAt = 0;
};

struct AbuseReportSubmit {
  std::string ReporterEmail;
  std::string Category;
  std::string TargetType;
  std::string TargetID;  // left out when empty
  std::string Description;
  std::string EvidenceURL;  // left out when empty
};

struct DemandList {
  std::vector<Demand> Items;
  std::int64_t Total = 0;
};

struct DisputeList {
  std::vector<Dispute> Items;
  std::int64_t Total = 0;
};

base::ojson demandSubmitJSON(const DemandSubmit& d);
base::ojson disputeSubmitJSON(const DisputeSubmit& d);
base::ojson abuseReportJSON(const AbuseReportSubmit& r);

// GET /api/demand?p=&page_size=&state= (each only when set).
base::Result<DemandList> ListPublicDemands(const Client& c, const base::Context& ctx, const std::string& state,
                                           int page, int pageSize);
// GET /api/demand/self
base::Result<DemandList> ListMyDemands(const Client& c, const base::Context& ctx, int page, int pageSize);
base::Result<Demand> GetDemand(const Client& c, const base::Context& ctx, std::int64_t id);
base::Result<Demand> SubmitDemand(const Client& c, const base::Context& ctx, const DemandSubmit& d);
base::Error CancelDemand(const Client& c, const base::Context& ctx, std::int64_t id);
base::Error DeleteDemand(const Client& c, const base::Context& ctx, std::int64_t id);

base::Result<Dispute> SubmitDispute(const Client& c, const base::Context& ctx, const DisputeSubmit& d);
base::Result<DisputeList> ListMyDisputes(const Client& c, const base::Context& ctx, int page, int pageSize);
base::Result<Dispute> GetDispute(const Client& c, const base::Context& ctx, std::int64_t id);

// Sends whatever credentials the client holds (none for an anonymous report).
base::Error SubmitAbuseReport(const Client& c, const base::Context& ctx, const AbuseReportSubmit& r);

}  // namespace tollvane::api
