// The edge sub-commands that talk only to the service and the workspace:
// register, list, rename, pause and resume.
#include <algorithm>
#include <ostream>

#include "base/fs.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "cli/cmd/edge/edge.h"
#include "cli/cmd/edge/node_options.h"
#include "cli/cmd/edge/workspace.h"
#include "cli/cmd/frame/frame.h"
#include "cli/internal/cliout/human.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/tools/strutil.h"
#include "sdk/api/edge.h"

namespace tollvane::cmd::edge {

namespace {

std::string workloadList() { return base::join(knownWorkloads(), ", "); }

std::string upperASCII(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::optional<api::EdgeLoc> locationFrom(const std::string& country, const std::string& region) {
  if (country.empty() && region.empty()) return std::nullopt;
  api::EdgeLoc loc;
  loc.CountryISO2 = upperASCII(country);
  loc.Region = region;
  return loc;
}

}  // namespace

const std::vector<std::string>& knownWorkloads() {
  static const std::vector<std::string> names = {"chat", "coding", "image", "video", "audio", "render", "embedding"};
  return names;
}

base::Result<std::vector<std::string>> parseWorkloadsFlag(std::string_view text) {
  std::vector<std::string> out;
  if (base::trimSpace(text).empty()) return out;
  for (const auto& piece : tools::splitString(text, ',')) {
    std::string w = base::toLowerASCII(base::trimSpace(piece));
    if (w.empty()) continue;
    if (std::find(knownWorkloads().begin(), knownWorkloads().end(), w) == knownWorkloads().end())
      return Error::New(i18n::Tf("edge.register.unknown_workload", {w, workloadList()}));
    out.push_back(std::move(w));
  }
  return out;
}

Error validateAttachToChannel(const Context& ctx, const api::Client& client, std::int64_t channelID) {
  auto nodes = api::ListEdgeNodes(client, ctx.call());
  if (!nodes.ok()) return {};
  std::vector<std::int64_t> owned;
  for (const auto& n : *nodes)
    if (n.ChannelID && std::find(owned.begin(), owned.end(), *n.ChannelID) == owned.end())
      owned.push_back(*n.ChannelID);
  if (owned.empty() || std::find(owned.begin(), owned.end(), channelID) != owned.end()) return {};
  std::sort(owned.begin(), owned.end());
  std::vector<std::string> ids;
  for (auto id : owned) ids.push_back(std::to_string(id));
  return Error::New(i18n::Tf("edge.register.attach_unknown_channel", {channelID, base::join(ids, ", ")}));
}

void printTokenRescue(Context& ctx, std::int64_t nodeID, const std::string& gateway, const std::string& token,
                      const std::string& metaPath) {
  const std::string path = metaPath.empty() ? base::goSprintf("<edge data dir>/%d/node.json", {nodeID}) : metaPath;
  ctx.out << i18n::Tf("edge.register.token_rescue", {nodeID, gateway, token, path});
}

Error edgeRegister(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "edge register");
  std::string* name = fs.String("name", "", "Human-readable name (e.g. 'rtx-4090-tokyo'). Required.");
  std::string* country =
      fs.String("country", "", "Two-letter country code (optional; advertised to buyers for latency).");
  std::string* region = fs.String("region", "", "Region label (optional; freeform, e.g. 'us-west').");
  std::int64_t* attach = fs.Int("attach-to-channel", 0,
                                "Channel ID to attach this node to as a sibling (multi-node load balancing). Omit to "
                                "auto-create a fresh channel for this node.");
  std::string* workloadsText =
      fs.String("workloads", "",
                "Comma-separated capability declaration (allowed: " + workloadList() +
                    "). Defaults to 'chat'. Routing prefers nodes that declared the request's workload.");
  if (Error e = frame::parseNoPositional(fs, words)) return e;
  auto workloads = parseWorkloadsFlag(*workloadsText);
  if (!workloads.ok()) return workloads.error();

  std::string nodeName = base::trimSpace(*name);
  if (nodeName.empty()) {
    if (!ctx.interactive()) return Error::New(i18n::T("edge.register.name_required"));
    auto answer = ctx.prompter.line(i18n::T("edge.register.name_prompt"), "");
    if (!answer.ok()) return answer.error();
    nodeName = base::trimSpace(*answer);
  }

  auto ec = edgeClient(ctx);
  if (!ec.ok()) return ec.error();
  api::EdgeNodeCreate req;
  req.Name = nodeName;
  req.Location = locationFrom(*country, *region);
  if (*attach > 0) {
    if (Error e = validateAttachToChannel(ctx, ec->client, *attach)) return e;
    req.AttachToChannelID = *attach;
  }
  req.Workloads = *workloads;
  auto reg = api::CreateEdgeNode(ec->client, ctx.call(), req);
  if (!reg.ok()) return reg.error();

  const std::int64_t id = reg->Node.ID;
  const std::string gateway = gatewayURLFromAPIBase(ec->creds.APIBase);
  auto ws = Workspace::FromEnv(ctx.env);
  if (!ws.ok()) {
    printTokenRescue(ctx, id, gateway, reg->RegistrationToken, "");
    return ws.error();
  }
  const fs::path metaPath = ws->nodeDir(id) / "node.json";
  nodeMeta meta;
  meta.NodeID = id;
  meta.NodeName = reg->Node.Name;
  meta.RegistrationToken = reg->RegistrationToken;
  meta.Gateway = gateway;
  meta.Workloads = reg->Node.Workloads;
  if (Error e = base::ensureDir(ws->nodeDir(id), 0700)) {
    printTokenRescue(ctx, id, gateway, reg->RegistrationToken, metaPath.string());
    return e;
  }
  if (Error e = ws->saveNodeMeta(id, meta)) {
    printTokenRescue(ctx, id, gateway, reg->RegistrationToken, metaPath.string());
    return base::errorf(i18n::T("edge.register.persist_meta_failed"), {e});
  }
  if (Error e = ws->setActiveNodeID(id)) return base::errorf(i18n::T("edge.register.set_active_failed"), {e});

  ctx.out << i18n::Tf("edge.register.registered", {id, clean(reg->Node.Name)});
  ctx.out << i18n::Tf("edge.register.saved", {metaPath.string()});
  ctx.out << i18n::T("edge.register.set_active");
  ctx.out << i18n::T("edge.register.next");
  return {};
}

Error edgeList(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "edge list");
  if (Error e = frame::parseNoPositional(fs, words)) return e;
  auto ec = edgeClient(ctx);
  if (!ec.ok()) return ec.error();
  std::ostream& out = ctx.out;
  out << base::goSprintf("%-12s%s\n", {"api_base:", ec->creds.APIBase});
  if (!ec->creds.Username.empty()) {
    out << base::goSprintf("%-12s%s (id=%d)\n\n",
                           {i18n::T("edge.field.user"), clean(ec->creds.Username), ec->creds.UserID});
  } else {
    out << base::goSprintf("%-12sid=%d\n\n", {i18n::T("edge.field.user"), ec->creds.UserID});
  }
  auto nodes = api::ListEdgeNodes(ec->client, ctx.call());
  if (!nodes.ok()) return nodes.error();
  if (nodes->empty()) {
    out << i18n::T("edge.no_nodes") << "\n" << i18n::T("edge.register_hint") << "\n";
    return {};
  }
  std::int64_t active = 0;
  if (auto ws = Workspace::FromEnv(ctx.env); ws.ok()) {
    if (auto a = ws->activeNodeID(); a.ok()) active = *a;
  }
  const auto now = ctx.clock.now();
  for (std::size_t i = 0; i < nodes->size(); ++i) {
    const api::EdgeNode& n = (*nodes)[i];
    if (i > 0) out << "\n";
    out << base::goSprintf("%s#%d %s\n", {n.ID == active ? "* " : "  ", n.ID, clean(n.Name)});
    out << base::goSprintf("  %-12s%s%s\n", {i18n::T("edge.field.status"), clean(n.Status),
                                             n.Paused ? i18n::T("edge.status.paused_suffix") : ""});
    if (n.ChannelID) out << base::goSprintf("  %-12s%d\n", {i18n::T("edge.field.channel"), *n.ChannelID});
    if (n.LastSeenAt > 0) {
      const auto seen = std::chrono::system_clock::from_time_t(static_cast<std::time_t>(n.LastSeenAt));
      out << i18n::Tf("edge.list.last_seen_line",
                      {i18n::T("edge.field.last_seen"),
                       cliout::humanDuration(std::chrono::duration_cast<std::chrono::seconds>(now - seen))});
    }
    if (!n.Models.empty())
      out << base::goSprintf("  %-12s%s\n", {i18n::T("edge.field.models"), clean(base::join(n.Models, ", "))});
    if (!n.Workloads.empty())
      out << base::goSprintf("  %-12s%s\n", {i18n::T("edge.field.workloads"), clean(base::join(n.Workloads, ", "))});
  }
  out << "\n" << i18n::T("edge.list.active_marker") << "\n";
  return {};
}

Error edgeRename(Context& ctx, const Words& words) {
  NodeOptions opts(ctx, "edge rename");
  base::FlagSet& fs = opts.fs;
  std::string* name = fs.String("name", "", "New human-readable name. Empty leaves it unchanged.");
  std::string* country = fs.String("country", "", "Two-letter country code. Updates location if set.");
  std::string* region = fs.String("region", "", "Region label. Updates location if set.");
  bool* clearLoc = fs.Bool("clear-location", false,
                           "Explicitly remove the declared location. Mutually exclusive with --country / --region.");
  std::string* workloadsText =
      fs.String("workloads", "",
                "Comma-separated capability declaration to replace the current one (allowed: " + workloadList() +
                    "). Empty leaves it unchanged.");
  if (Error e = frame::parseNoPositional(fs, words)) return e;
  auto workloads = parseWorkloadsFlag(*workloadsText);
  if (!workloads.ok()) return workloads.error();
  const std::string newName = base::trimSpace(*name);
  if (newName.empty() && country->empty() && region->empty() && !*clearLoc && workloads->empty())
    return Error::New(i18n::T("edge.rename.nothing_to_change"));
  if (*clearLoc && (!country->empty() || !region->empty()))
    return Error::New(i18n::T("edge.rename.clear_with_country"));

  auto t = target(ctx, opts.node());
  if (!t.ok()) return t.error();
  auto ec = edgeClient(ctx);
  if (!ec.ok()) return ec.error();

  api::EdgeNodeUpdate req;
  req.Name = newName;
  req.Location = *clearLoc ? std::optional<api::EdgeLoc>(api::EdgeLoc{}) : locationFrom(*country, *region);
  req.Workloads = *workloads;
  if (Error e = api::UpdateEdgeNode(ec->client, ctx.call(), t->id, req)) return e;

  if (!newName.empty() || !workloads->empty()) {
    if (auto meta = t->ws.loadNodeMeta(t->id); meta.ok()) {
      if (!newName.empty()) meta->NodeName = newName;
      if (!workloads->empty()) meta->Workloads = *workloads;
      if (Error e = t->ws.saveNodeMeta(t->id, *meta)) ctx.out << i18n::Tf("edge.rename.meta_save_warn", {e}) << "\n";
    }
  }
  ctx.out << i18n::Tf("edge.rename.done", {t->id}) << "\n";
  return {};
}

Error edgeSetStatus(Context& ctx, const Words& words, const std::string& verb, const std::string& action,
                    const std::string& doneKey) {
  auto t = NodeOptions(ctx, "edge " + verb).parseTarget(words);
  if (!t.ok()) return t.error();
  auto ec = edgeClient(ctx);
  if (!ec.ok()) return ec.error();
  if (Error e = api::SetEdgeNodeStatus(ec->client, ctx.call(), t->id, action)) return e;
  ctx.out << i18n::Tf(doneKey, {t->id}) << "\n";
  return {};
}

}  // namespace tollvane::cmd::edge
