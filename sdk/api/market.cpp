/*
 * Sends the marketplace requests for demands, disputes and abuse reports, and maps their JSON in
 * both directions. Submissions pass through a builder that turns the struct into a request body;
 * replies pass through the fromJSON overload for the result type. Lookups and changes by id refuse
 * an id of 0 or below before any request, while submissions go out without local checks of their
 * fields. The functions share no state, so each call depends only on its arguments.
 */
#include "sdk/api/market.h"

#include "base/gofmt.h"
#include "sdk/api/decode.h"
#include "sdk/api/endpoint.h"

namespace tollvane::api {

using base::Error;
using base::Result;

// The price read here is an integer in quota units, under a different key from the dollar amount
// that demandSubmitJSON writes. The two must not be copied into each other without conversion.
base::Error fromJSON(const ojson& j, Demand& d) {
  return ObjectReader(j)
      .get("id", d.ID)
      .get("user_id", d.UserID)
      .get("created_at", d.CreatedAt)
      .get("updated_at", d.UpdatedAt)
      .get("title", d.Title)
      .get("model_name", d.ModelName)
      .get("max_price_per_m_token_usd_quota", d.MaxPricePerMTokenUSDQuota)
      .get("monthly_token_estimate", d.MonthlyTokenEstimate)
      .get("term_description", d.TermDescription)
      .get("require_oauth", d.RequireOAuth)
      .get("min_health_bp", d.MinHealthBP)
      .get("max_latency_ms", d.MaxLatencyMs)
      .get("description", d.Description)
      .get("expires_at", d.ExpiresAt)
      .get("state", d.State)
      .error();
}

// `target_id` is text, unlike the integer ids around it, and its meaning goes with `target_kind`.
base::Error fromJSON(const ojson& j, Dispute& d) {
  return ObjectReader(j)
      .get("id", d.ID)
      .get("opener_user_id", d.OpenerUserID)
      .get("counterparty_user_id", d.CounterpartyUserID)
      .get("type", d.Type)
      .get("target_kind", d.TargetKind)
      .get("target_id", d.TargetID)
      .get("amount_quota", d.AmountQuota)
      .get("description", d.Description)
      .get("state", d.State)
      .get("opened_at", d.OpenedAt)
      .get("updated_at", d.UpdatedAt)
      .get("resolved_at", d.ResolvedAt)
      .error();
}

// `total` is the figure the service reports, not the length of `items`, so use it rather than the
// vector's size when working out how many pages remain.
base::Error fromJSON(const ojson& j, DemandList& l) {
  return ObjectReader(j).get("items", l.Items).get("total", l.Total).error();
}

base::Error fromJSON(const ojson& j, DisputeList& l) {
  return ObjectReader(j).get("items", l.Items).get("total", l.Total).error();
}

// The first four members are written even when empty or zero. The rest appear only when they
// differ from their defaults, so the service sees no difference between a default set on purpose
// and a field never set. With MinHealthBP 9500 and MaxLatencyMs 0, for example, the body has
// `min_health_bp` but no `max_latency_ms`.
ojson demandSubmitJSON(const DemandSubmit& d) {
  ojson j = ojson::object();
  j["title"] = d.Title;
  j["model_name"] = d.ModelName;
  // A floating-point dollar amount, sent without conversion to quota units.
  j["max_price_per_m_token_usd"] = d.MaxPricePerMTokenUSD;
  j["monthly_token_estimate"] = d.MonthlyTokenEstimate;
  if (!d.TermDescription.empty()) j["term_description"] = d.TermDescription;
  if (d.RequireOAuth) j["require_oauth"] = true;
  if (d.MinHealthBP != 0) j["min_health_bp"] = d.MinHealthBP;
  if (d.MaxLatencyMs != 0) j["max_latency_ms"] = d.MaxLatencyMs;
  if (!d.Description.empty()) j["description"] = d.Description;
  if (d.ExpiresAt != 0) j["expires_at"] = d.ExpiresAt;
  return j;
}

// Only a zero amount is dropped. The description is written even when empty, whereas a demand
// leaves an empty one out.
ojson disputeSubmitJSON(const DisputeSubmit& d) {
  ojson j = ojson::object();
  j["counterparty_user_id"] = d.CounterpartyUserID;
  j["type"] = d.Type;
  j["target_kind"] = d.TargetKind;
  j["target_id"] = d.TargetID;
  if (d.AmountQuota != 0) j["amount_quota"] = d.AmountQuota;
  j["description"] = d.Description;
  return j;
}

// The target id is optional here, though a dispute sends it in every case.
ojson abuseReportJSON(const AbuseReportSubmit& r) {
  ojson j = ojson::object();
  j["reporter_email"] = r.ReporterEmail;
  j["category"] = r.Category;
  j["target_type"] = r.TargetType;
  if (!r.TargetID.empty()) j["target_id"] = r.TargetID;
  j["description"] = r.Description;
  if (!r.EvidenceURL.empty()) j["evidence_url"] = r.EvidenceURL;
  return j;
}

namespace {

// The page pairs of every marketplace listing, added to `q`.
Query& demandPage(Query& q, int page, int pageSize) { return q.number("p", page).number("page_size", pageSize); }

// The two demand listings differ only in path and query, so the reply type and method are fixed
// here once.
Result<DemandList> demandList(const Client& c, const base::Context& ctx, const std::string& path) {
  return callData<DemandList>(c, ctx, "GET", path);
}

// The id check that comes before any request: "<what>: invalid id <id>".
Error invalidID(const char* what, std::int64_t id) {
  // For id -3, GetDemand reports "get demand: invalid id -3". The plain Error converts to a Result
  // as well, so functions of either return type can return it directly.
  return Error::New(base::goSprintf("%s: invalid id %d", {what, id}));
}

}  // namespace

Result<DemandList> ListPublicDemands(const Client& c, const base::Context& ctx, const std::string& state, int page,
                                     int pageSize) {
  Query q;
  // The state is passed on as given, with no check against a list of known states.
  q.text("state", state);
  demandPage(q, page, pageSize);
  return demandList(c, ctx, "/api/demand" + q.encode());
}

Result<DemandList> ListMyDemands(const Client& c, const base::Context& ctx, int page, int pageSize) {
  Query q;
  demandPage(q, page, pageSize);
  return demandList(c, ctx, "/api/demand/self" + q.encode());
}

Result<Demand> GetDemand(const Client& c, const base::Context& ctx, std::int64_t id) {
  // Without this check an id of 0 would be formatted into the path and sent as "/api/demand/0".
  if (id <= 0) return invalidID("get demand", id);
  return callData<Demand>(c, ctx, "GET", base::goSprintf("/api/demand/%d", {id}));
}

Result<Demand> SubmitDemand(const Client& c, const base::Context& ctx, const DemandSubmit& d) {
  // The body is a local passed by address, so it has to stay alive until callData returns. The
  // result is the demand as decoded from the reply, not a copy of `d`.
  ojson body = demandSubmitJSON(d);
  return callData<Demand>(c, ctx, "POST", "/api/demand", &body);
}

Error CancelDemand(const Client& c, const base::Context& ctx, std::int64_t id) {
  if (id <= 0) return invalidID("cancel demand", id);
  // Cancelling posts to a sub-path of the demand, while DeleteDemand sends DELETE to the demand
  // itself; they are separate requests, and neither function calls the other.
  return callNone(c, ctx, "POST", base::goSprintf("/api/demand/%d/cancel", {id}));
}

Error DeleteDemand(const Client& c, const base::Context& ctx, std::int64_t id) {
  if (id <= 0) return invalidID("delete demand", id);
  return callNone(c, ctx, "DELETE", base::goSprintf("/api/demand/%d", {id}));
}

Result<Dispute> SubmitDispute(const Client& c, const base::Context& ctx, const DisputeSubmit& d) {
  ojson body = disputeSubmitJSON(d);
  return callData<Dispute>(c, ctx, "POST", "/api/dispute", &body);
}

Result<DisputeList> ListMyDisputes(const Client& c, const base::Context& ctx, int page, int pageSize) {
  Query q;
  // Despite its name, demandPage serves disputes too, so changing its parameter names affects this
  // listing as well.
  demandPage(q, page, pageSize);
  return callData<DisputeList>(c, ctx, "GET", "/api/dispute/self" + q.encode());
}

Result<Dispute> GetDispute(const Client& c, const base::Context& ctx, std::int64_t id) {
  if (id <= 0) return invalidID("get dispute", id);
  return callData<Dispute>(c, ctx, "GET", base::goSprintf("/api/dispute/%d", {id}));
}

Error SubmitAbuseReport(const Client& c, const base::Context& ctx, const AbuseReportSubmit& r) {
  ojson body = abuseReportJSON(r);
  // callNone yields only success or an error, so the caller gets no id for the filed report.
  return callNone(c, ctx, "POST", "/api/abuse-report", &body);
}

}  // namespace tollvane::api
