// The operator endpoints for investigation: the request log of all users,
// abuse reports (listed, shown and triaged) and the administrators' audit log.
#pragma once

#include <cstdint>
#include <string>

#include "base/context.h"
#include "base/result.h"
#include "sdk/api/account.h"
#include "sdk/api/admin_page.h"
#include "sdk/api/client.h"

namespace tollvane::api {

// The request log's query; not a wire record.
struct AdminLogFilter {
  std::int64_t Type = 0;   // sent when not 0
  std::int64_t Start = 0;  // Unix seconds; sent when not 0
  std::int64_t End = 0;    // Unix seconds; sent when not 0
  std::string Username;
  std::string TokenName;
  std::string ModelName;
  std::int64_t Channel = 0;  // sent when not 0
  std::string Group;
  std::int64_t Page = 0;      // sent when greater than 0
  std::int64_t PageSize = 0;  // sent when greater than 0

  // "?" and the set pairs with their keys in byte order, or "".
  std::string query() const;
};

// One request-log row as operators see it: a user's own row and whose it is.
struct AdminLogEntry : LogEntry {
  std::string Username;
};

struct AbuseReport {
  std::int64_t ID = 0;
  std::int64_t CreatedAt = 0;
  std::string ReporterEmail;
  std::string ReporterIP;
  std::int64_t ReporterUID = 0;
  std::string Category;
  std::string TargetType;
  std::string TargetID;
  std::string Description;
  std::string EvidenceURL;
  std::string Status;
  std::string AdminNote;
  std::int64_t UpdatedAt = 0;
};

struct AuditLogRow {
  std::int64_t ID = 0;
  std::int64_t CreatedAt = 0;
  std::int64_t ActorID = 0;
  std::string ActorName;
  std::string Action;
  std::string TargetType;
  std::string TargetID;
  std::string Payload;
};

base::Result<AdminPage<AdminLogEntry>> AdminListLogs(const Client& c, const base::Context& ctx,
                                                     const AdminLogFilter& f);
base::Result<AdminPage<AbuseReport>> AdminListAbuseReports(const Client& c, const base::Context& ctx,
                                                           const std::string& status, std::int64_t page,
                                                           std::int64_t pageSize);
base::Result<AbuseReport> AdminGetAbuseReport(const Client& c, const base::Context& ctx, std::int64_t id);
// The body holds status and admin_note, each left out when empty.
base::Error AdminUpdateAbuseReport(const Client& c, const base::Context& ctx, std::int64_t id,
                                   const std::string& status, const std::string& note);
base::Result<AdminPage<AuditLogRow>> AdminListAuditLog(const Client& c, const base::Context& ctx, std::int64_t page,
                                                       std::int64_t pageSize);

}  // namespace tollvane::api
