#include "cli/cmd/edge/workspace.h"

#include <charconv>

#include "base/fs.h"
#include "base/json.h"
#include "base/platform/system.h"
#include "base/strings.h"
#include "base/url.h"
#include "cli/internal/i18n/i18n.h"
#include "sdk/api/decode.h"

namespace tollvane::cmd::edge {

namespace {

base::Result<fs::path> homeFrom(const app::Environment& env) {
  const std::string home = platform::homeDirFrom(env.get("HOME")).string();
  if (home.empty()) return base::Error::New("$HOME is not defined");
  return fs::path(home);
}

base::Result<fs::path> rootFrom(const app::Environment& env, const char* xdgVar, const fs::path& homeRel) {
  if (std::string v = env.get(xdgVar).value_or(""); !v.empty()) return fs::path(v) / "tollvane" / "edge";
  auto home = homeFrom(env);
  if (!home.ok()) return home.error();
  return *home / homeRel / "tollvane" / "edge";
}

bool parsePositive(std::string_view text, std::int64_t& out) {
  std::string t = base::trimSpace(text);
  if (t.empty()) return false;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  return ec == std::errc() && p == t.data() + t.size();
}

}  // namespace

const base::Sentinel noActiveNodeErr{"no active edge node — run 'tollvane edge register' first"};

std::string encodeNodeMeta(const nodeMeta& m) {
  base::ojson j = base::ojson::object();
  j["node_id"] = m.NodeID;
  j["node_name"] = m.NodeName;
  j["registration_token"] = m.RegistrationToken;
  j["gateway"] = m.Gateway;
  if (!m.Mode.empty()) j["mode"] = m.Mode;
  if (!m.Workloads.empty()) j["workloads"] = m.Workloads;
  if (!m.AgentImage.empty()) j["agent_image"] = m.AgentImage;
  if (!m.OllamaImage.empty()) j["ollama_image"] = m.OllamaImage;
  return base::goMarshal(j, "  ");
}

base::Result<nodeMeta> decodeNodeMeta(std::string_view text) {
  auto parsed = base::parseJSON(text);
  if (!parsed.ok()) return parsed.error();
  nodeMeta m;
  if (!parsed->is_object()) return api::typeMismatch(*parsed, "Go value", "edge.nodeMeta");
  base::Error err = api::ObjectReader(*parsed)
                        .get("node_id", m.NodeID)
                        .get("node_name", m.NodeName)
                        .get("registration_token", m.RegistrationToken)
                        .get("gateway", m.Gateway)
                        .get("mode", m.Mode)
                        .get("workloads", m.Workloads)
                        .get("agent_image", m.AgentImage)
                        .get("ollama_image", m.OllamaImage)
                        .error();
  if (err) return err;
  return m;
}

base::Result<Workspace> Workspace::FromEnv(const app::Environment& env) {
  auto data = rootFrom(env, "XDG_DATA_HOME", fs::path(".local") / "share");
  if (!data.ok()) return data.error();
  auto config = rootFrom(env, "XDG_CONFIG_HOME", ".config");
  if (!config.ok()) return config.error();
  return Workspace(*data, *config);
}

fs::path Workspace::nodeDir(std::int64_t nodeID) const { return dataRoot_ / std::to_string(nodeID); }

base::Result<std::int64_t> Workspace::activeNodeID() const {
  auto raw = base::readFile(configRoot_ / "active", 4096);
  if (!raw.ok()) {
    if (base::is(raw.error(), base::ErrNotExist)) {
      return base::Error::Wrapf(base::Error(noActiveNodeErr), i18n::T("edge.no_active_node"));
    }
    return raw.error();
  }
  std::int64_t id = 0;
  if (!parsePositive(*raw, id) || id <= 0) return base::Error::New(i18n::Tf("edge.active_file_malformed", {*raw}));
  return id;
}

base::Error Workspace::setActiveNodeID(std::int64_t nodeID) const {
  if (base::Error e = base::ensureDir(configRoot_, 0700)) return e;
  return atomicWriteNodeJSON(configRoot_ / "active", std::to_string(nodeID) + "\n");
}

base::Error Workspace::clearActiveNodeID(std::int64_t nodeID) const {
  const fs::path path = configRoot_ / "active";
  auto raw = base::readFile(path, 4096);
  if (!raw.ok()) return base::is(raw.error(), base::ErrNotExist) ? base::Error() : raw.error();
  std::int64_t id = 0;
  if (!parsePositive(*raw, id) || id != nodeID) return {};
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) return base::Error::New("remove " + path.string() + ": " + ec.message());
  return {};
}

base::Result<std::int64_t> Workspace::selectNode(std::int64_t nodeFlag) const {
  if (nodeFlag > 0) return nodeFlag;
  return activeNodeID();
}

base::Result<nodeMeta> Workspace::loadNodeMeta(std::int64_t nodeID) const {
  auto raw = base::readFile(nodeDir(nodeID) / "node.json", 16u << 20);
  if (!raw.ok()) {
    if (base::is(raw.error(), base::ErrNotExist)) {
      return base::Error::New(i18n::Tf("edge.register.no_local_data", {nodeID}));
    }
    return raw.error();
  }
  auto m = decodeNodeMeta(*raw);
  if (!m.ok()) return base::Error::Wrapf(m.error(), i18n::Tf("edge.register.decode_failed", {m.error()}));
  return m;
}

base::Error Workspace::saveNodeMeta(std::int64_t nodeID, const nodeMeta& m) const {
  const fs::path dir = nodeDir(nodeID);
  if (base::Error e = base::ensureDir(dir, 0700)) return e;
  return atomicWriteNodeJSON(dir / "node.json", encodeNodeMeta(m));
}

base::Error atomicWriteNodeJSON(const fs::path& path, std::string_view bytes) {
  base::WriteOptions o;
  o.mode = 0600;
  o.sync = true;
  o.createDirs = false;
  return base::writeFileAtomic(path, bytes, o);
}

base::Result<EdgeClient> edgeClient(app::Context& ctx) {
  auto creds = ctx.config.Load();
  if (!creds.ok()) {
    if (base::is(creds.error(), config::ErrNotLoggedIn)) return base::Error::New(i18n::T("auth.not_logged_in"));
    return creds.error();
  }
  api::Client c = ctx.clients.forBase(creds->APIBase, creds->AccessToken);
  c.WithUserID(creds->UserID);
  return EdgeClient{std::move(c), std::move(*creds)};
}

std::string gatewayURLFromAPIBase(std::string_view base) {
  auto u = base::parseURL(base);
  if (!u.ok() || u->host.empty()) return std::string(base);
  if (base::toLowerASCII(u->scheme) == "http") {
    u->scheme = "ws";
  } else if (base::toLowerASCII(u->scheme) == "https") {
    u->scheme = "wss";
  }
  while (!u->path.empty() && u->path.back() == '/') u->path.pop_back();
  u->rawPath.clear();
  return u->string();
}

}  // namespace tollvane::cmd::edge
