#include "sdk/api/edge.h"

#include "base/gofmt.h"
#include "sdk/api/decode.h"
#include "sdk/api/endpoint.h"

namespace tollvane::api {

using base::Error;
using base::Result;

Error fromJSON(const ojson& j, EdgeLoc& l) {
  return ObjectReader(j)
      .get("country_iso2", l.CountryISO2)
      .get("region", l.Region)
      .get("latitude", l.Latitude)
      .get("longitude", l.Longitude)
      .error();
}

Error fromJSON(const ojson& j, EdgeHW& h) {
  return ObjectReader(j)
      .get("gpu_model", h.GPUModel)
      .get("gpu_count", h.GPUCount)
      .get("vram_total_gb", h.VRAMTotalGB)
      .get("cuda_version", h.CUDAVersion)
      .get("driver", h.Driver)
      .get("cpu_model", h.CPUModel)
      .get("ram_total_gb", h.RAMTotalGB)
      .get("platform", h.Platform)
      .error();
}

Error fromJSON(const ojson& j, EdgeNode& n) {
  return ObjectReader(j)
      .get("id", n.ID)
      .get("name", n.Name)
      .get("status", n.Status)
      .get("channel_id", n.ChannelID)
      .get("paused", n.Paused)
      .get("hardware", n.Hardware)
      .get("location", n.Location)
      .get("models", n.Models)
      .get("workloads", n.Workloads)
      .get("agent_version", n.AgentVer)
      .get("last_seen_at", n.LastSeenAt)
      .get("created_at", n.CreatedAt)
      .get("gpu_util_pct", n.GPUUtilPct)
      .get("vram_used_gb", n.VRAMUsedGB)
      .get("active_requests", n.ActiveRequests)
      .error();
}

ojson toJSON(const EdgeLoc& l) {
  base::Record r;
  r.optional("country_iso2", l.CountryISO2).optional("region", l.Region);
  r.optional("latitude", l.Latitude).optional("longitude", l.Longitude);
  return r.json();
}

ojson toJSON(const EdgeNodeCreate& c) {
  base::Record r;
  r.set("name", c.Name);
  if (c.Location) r.set("location", toJSON(*c.Location));
  if (c.AttachToChannelID) r.set("attach_to_channel_id", *c.AttachToChannelID);
  r.optional("workloads", c.Workloads);
  return r.json();
}

ojson toJSON(const EdgeNodeUpdate& u) {
  base::Record r;
  r.optional("name", u.Name);
  if (u.Location) r.set("location", toJSON(*u.Location));
  r.optional("workloads", u.Workloads);
  return r.json();
}

Error fromJSON(const ojson& j, EdgeNodeRegistration& r) {
  return ObjectReader(j).get("node", r.Node).get("registration_token", r.RegistrationToken).error();
}

namespace {
struct nodeList {
  std::vector<EdgeNode> items;
};
Error fromJSON(const ojson& j, nodeList& l) { return ObjectReader(j).get("items", l.items).error(); }
}  // namespace

Result<std::vector<EdgeNode>> ListEdgeNodes(const Client& c, const base::Context& ctx) {
  auto list = callData<nodeList>(c, ctx, "GET", "/api/seller/edge/nodes");
  if (!list.ok()) return list.error();
  return std::move(list->items);
}

Result<EdgeNode> GetEdgeNode(const Client& c, const base::Context& ctx, std::int64_t id) {
  auto nodes = ListEdgeNodes(c, ctx);
  if (!nodes.ok()) return nodes.error();
  for (auto& n : *nodes)
    if (n.ID == id) return std::move(n);
  return base::errorf("edge node %d not found", {id});
}

Result<EdgeNodeRegistration> CreateEdgeNode(const Client& c, const base::Context& ctx, const EdgeNodeCreate& rec) {
  const ojson body = toJSON(rec);
  return callData<EdgeNodeRegistration>(c, ctx, "POST", "/api/seller/edge/nodes", &body);
}

Error UpdateEdgeNode(const Client& c, const base::Context& ctx, std::int64_t id, const EdgeNodeUpdate& rec) {
  const ojson body = toJSON(rec);
  return callNone(c, ctx, "PUT", base::goSprintf("/api/seller/edge/nodes/%d", {id}), &body);
}

Error SetEdgeNodeStatus(const Client& c, const base::Context& ctx, std::int64_t id, const EdgeNodeAction& action) {
  ojson body = ojson::object();
  body["action"] = action;
  return callNone(c, ctx, "PATCH", base::goSprintf("/api/seller/edge/nodes/%d/status", {id}), &body);
}

Error DeleteEdgeNode(const Client& c, const base::Context& ctx, std::int64_t id) {
  return callNone(c, ctx, "DELETE", base::goSprintf("/api/seller/edge/nodes/%d", {id}));
}

}  // namespace tollvane::api
