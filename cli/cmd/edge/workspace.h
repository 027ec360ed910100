// The edge node workspace on this machine: one folder per registered node
// (its `node.json` with the one-time registration token, the generated
// compose file and the containers' data) and the `active` file naming the
// node that commands use without --node. Also the service client and gateway
// address the edge commands derive from the stored sign-in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/app/context.h"
#include "sdk/api/client.h"
#include "sdk/config/config.h"

namespace tollvane::cmd::edge {

namespace fs = std::filesystem;

// The content of node.json.
struct nodeMeta {
  std::int64_t NodeID = 0;             // node_id
  std::string NodeName;                // node_name
  std::string RegistrationToken;       // registration_token
  std::string Gateway;                 // gateway
  std::string Mode;                    // mode (left out when empty)
  std::vector<std::string> Workloads;  // workloads (left out when empty)
  std::string AgentImage;              // agent_image (left out when empty)
  std::string OllamaImage;             // ollama_image (left out when empty)
  bool operator==(const nodeMeta&) const = default;
};

// Two-space indented JSON, keys in field order, no line feed at the end.
std::string encodeNodeMeta(const nodeMeta& m);
// Lenient: unknown keys ignored, missing ones left empty.
base::Result<nodeMeta> decodeNodeMeta(std::string_view text);

// The identity of the missing-active-node error; its text is the catalogue's
// "edge.no_active_node" in the current language.
extern const base::Sentinel noActiveNodeErr;

class Workspace {
 public:
  // The roots from the context's environment: XDG_DATA_HOME / XDG_CONFIG_HOME
  // when set and not empty, else the home folder's .local/share and .config.
  static base::Result<Workspace> FromEnv(const app::Environment& env);
  Workspace(fs::path dataRoot, fs::path configRoot)
      : dataRoot_(std::move(dataRoot)), configRoot_(std::move(configRoot)) {}

  const fs::path& dataRoot() const { return dataRoot_; }
  const fs::path& configRoot() const { return configRoot_; }
  fs::path nodeDir(std::int64_t nodeID) const;

  base::Result<std::int64_t> activeNodeID() const;
  base::Error setActiveNodeID(std::int64_t nodeID) const;
  // Removes `active` only when it names this node.
  base::Error clearActiveNodeID(std::int64_t nodeID) const;
  // --node when greater than 0, else the active node.
  base::Result<std::int64_t> selectNode(std::int64_t nodeFlag) const;

  base::Result<nodeMeta> loadNodeMeta(std::int64_t nodeID) const;
  base::Error saveNodeMeta(std::int64_t nodeID, const nodeMeta& m) const;

 private:
  fs::path dataRoot_, configRoot_;
};

// Replaces a secret-holding file whole and owner-only (temporary file, sync,
// rename): node.json, the active pointer and the compose file.
base::Error atomicWriteNodeJSON(const fs::path& path, std::string_view bytes);

// The service client of the edge commands: the stored base exactly as stored
// (no regional rule), the stored token and user id.
struct EdgeClient {
  api::Client client;
  config::Credentials creds;
};
base::Result<EdgeClient> edgeClient(app::Context& ctx);

// http -> ws, https -> wss, trailing slashes of the path cut; a base that
// does not parse or has no host is returned as it is.
std::string gatewayURLFromAPIBase(std::string_view base);

}  // namespace tollvane::cmd::edge
