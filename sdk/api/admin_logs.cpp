#include "sdk/api/admin_logs.h"

#include "base/gofmt.h"
#include "sdk/api/endpoint.h"

namespace tollvane::api {

using base::Error;
using base::Result;

Error fromJSON(const ojson& j, AdminLogEntry& e) {
  if (Error err = fromJSON(j, static_cast<LogEntry&>(e))) return err;
  return ObjectReader(j).get("username", e.Username).error();
}

Error fromJSON(const ojson& j, AbuseReport& r) {
  return ObjectReader(j)
      .get("id", r.ID)
      .get("created_at", r.CreatedAt)
      .get("reporter_email", r.ReporterEmail)
      .get("reporter_ip", r.ReporterIP)
      .get("reporter_user_id", r.ReporterUID)
      .get("category", r.Category)
      .get("target_type", r.TargetType)
      .get("target_id", r.TargetID)
      .get("description", r.Description)
      .get("evidence_url", r.EvidenceURL)
      .get("status", r.Status)
      .get("admin_note", r.AdminNote)
      .get("updated_at", r.UpdatedAt)
      .error();
}

Error fromJSON(const ojson& j, AuditLogRow& r) {
  return ObjectReader(j)
      .get("id", r.ID)
      .get("created_at", r.CreatedAt)
      .get("actor_id", r.ActorID)
      .get("actor_name", r.ActorName)
      .get("action", r.Action)
      .get("target_type", r.TargetType)
      .get("target_id", r.TargetID)
      .get("payload", r.Payload)
      .error();
}

std::string AdminLogFilter::query() const {
  return Query()
      .nonZero("type", Type)
      .nonZero("start_timestamp", Start)
      .nonZero("end_timestamp", End)
      .text("username", Username)
      .text("token_name", TokenName)
      .text("model_name", ModelName)
      .nonZero("channel", Channel)
      .text("group", Group)
      .number("p", Page)
      .number("page_size", PageSize)
      .encode();
}

namespace {

std::string abusePath(std::int64_t id) { return "/api/admin/abuse-report/" + std::to_string(id); }

}  // namespace

Result<AdminPage<AdminLogEntry>> AdminListLogs(const Client& c, const base::Context& ctx, const AdminLogFilter& f) {
  return callData<AdminPage<AdminLogEntry>>(c, ctx, "GET", "/api/log/" + f.query());
}

Result<AdminPage<AbuseReport>> AdminListAbuseReports(const Client& c, const base::Context& ctx,
                                                     const std::string& status, std::int64_t page,
                                                     std::int64_t pageSize) {
  const std::string q = Query().text("status", status).number("p", page).number("page_size", pageSize).encode();
  return callData<AdminPage<AbuseReport>>(c, ctx, "GET", "/api/admin/abuse-report" + q);
}

Result<AbuseReport> AdminGetAbuseReport(const Client& c, const base::Context& ctx, std::int64_t id) {
  if (id <= 0) return base::errorf("admin get abuse: invalid id %d", {id});
  return callData<AbuseReport>(c, ctx, "GET", abusePath(id));
}

Error AdminUpdateAbuseReport(const Client& c, const base::Context& ctx, std::int64_t id, const std::string& status,
                             const std::string& note) {
  if (id <= 0) return base::errorf("admin update abuse: invalid id %d", {id});
  ojson body = ojson::object();
  if (!status.empty()) body["status"] = status;
  if (!note.empty()) body["admin_note"] = note;
  return callNone(c, ctx, "PUT", abusePath(id), &body);
}

Result<AdminPage<AuditLogRow>> AdminListAuditLog(const Client& c, const base::Context& ctx, std::int64_t page,
                                                 std::int64_t pageSize) {
  const std::string q = Query().number("p", page).number("page_size", pageSize).encode();
  return callData<AdminPage<AuditLogRow>>(c, ctx, "GET", "/api/admin/audit-log" + q);
}

}  // namespace tollvane::api
