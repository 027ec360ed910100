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

Error DeleteEdgeNode(const Client& c, const base::Context& ctx, std::int64_t id) {
  return callNone(c, ctx, "DELETE", base::goSprintf("/api/seller/edge/nodes/%d", {id}));
}

}  // namespace tollvane::api
