// The seller's edge supplier nodes as the service records them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "sdk/api/client.h"

namespace tollvane::api {

struct EdgeLoc {
  std::string CountryISO2;
  std::string Region;
  double Latitude = 0;
  double Longitude = 0;
};

struct EdgeHW {
  std::string GPUModel;
  std::int64_t GPUCount = 0;
  std::int64_t VRAMTotalGB = 0;
  std::string CUDAVersion;
  std::string Driver;
  std::string CPUModel;
  std::int64_t RAMTotalGB = 0;
  std::string Platform;
};

struct EdgeNode {
  std::int64_t ID = 0;
  std::string Name;
  std::string Status;
  std::optional<std::int64_t> ChannelID;
  bool Paused = false;
  std::optional<EdgeHW> Hardware;
  std::optional<EdgeLoc> Location;
  std::vector<std::string> Models;
  std::vector<std::string> Workloads;
  std::string AgentVer;
  std::int64_t LastSeenAt = 0;
  std::int64_t CreatedAt = 0;
  std::optional<std::int64_t> GPUUtilPct;
  std::optional<double> VRAMUsedGB;
  std::optional<std::int64_t> ActiveRequests;
};

// A registration: location and channel only when given (0 is sent), the
// workloads left out when empty.
struct EdgeNodeCreate {
  std::string Name;
  std::optional<EdgeLoc> Location;
  std::optional<std::int64_t> AttachToChannelID;
  std::vector<std::string> Workloads;
};

// A change: the name and workloads left out when empty, the location only
// when given (an empty one clears it).
struct EdgeNodeUpdate {
  std::string Name;
  std::optional<EdgeLoc> Location;
  std::vector<std::string> Workloads;
};

struct EdgeNodeRegistration {
  EdgeNode Node;
  std::string RegistrationToken;  // one-time: the agent's first sign-in
};

// "disable" pauses a node, "enable" resumes it.
using EdgeNodeAction = std::string;

ojson toJSON(const EdgeLoc& l);
ojson toJSON(const EdgeNodeCreate& c);
ojson toJSON(const EdgeNodeUpdate& u);

base::Result<EdgeNodeRegistration> CreateEdgeNode(const Client& c, const base::Context& ctx, const EdgeNodeCreate& rec);
base::Error UpdateEdgeNode(const Client& c, const base::Context& ctx, std::int64_t id, const EdgeNodeUpdate& rec);
base::Error SetEdgeNodeStatus(const Client& c, const base::Context& ctx, std::int64_t id, const EdgeNodeAction& action);
base::Result<std::vector<EdgeNode>> ListEdgeNodes(const Client& c, const base::Context& ctx);
// The listed node with this id, or "edge node %d not found".
base::Result<EdgeNode> GetEdgeNode(const Client& c, const base::Context& ctx, std::int64_t id);
// The id goes into the path as given.
base::Error DeleteEdgeNode(const Client& c, const base::Context& ctx, std::int64_t id);

}  // namespace tollvane::api
