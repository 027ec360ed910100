// The edge tools (the service's records of the user's nodes; nothing local is
// touched) and the operators' marketplace switch.
#include <chrono>

#include "base/gofmt.h"
#include "cli/internal/cliout/cliout.h"
#include "cli/internal/cliout/human.h"
#include "cli/internal/mcp/tools.h"
#include "sdk/api/edge.h"
#include "sdk/api/options.h"

namespace tollvane::mcp {

namespace {

using base::goSprintf;
using cliout::Sanitize;

// Turns tool calls into requests to the service and turns the replies into plain text for the
// caller. The edge handlers load the stored credentials on each call and build a client from them,
// while the marketplace handlers get theirs from the session's admin check. Errors from the
// service go through classifyAPIErr; argument and credential errors are returned as they come. The
// two handlers that change something demand confirm to be "yes" before they send any request of
// their own.
constexpr std::string_view kMarketplaceKey = "marketplace.enabled";

// Cleans each item before joining, so the separators are the only text added here: "a" and "b"
// give "a, b", and an empty list gives "".
std::string sanitizedList(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + Sanitize(items[i]);
  return out;
}

std::string pausedSuffix(const api::EdgeNode& n) { return n.Paused ? " (paused by seller)" : ""; }

// Takes Unix seconds and measures against the wall clock, cut to whole seconds: a node seen at
// 1000 and read at 1090.7 has an age of 90 seconds. Callers test for a value above 0 first, since
// 0 would be counted from 1970.
std::string age(std::int64_t since) {
  const auto now = std::chrono::system_clock::now();
  return cliout::humanDuration(std::chrono::duration_cast<std::chrono::seconds>(
      now - std::chrono::system_clock::time_point(std::chrono::seconds(since))));
}

// The edge client: the stored base exactly as loaded (no region rule), the
// access token and the user id.
api::Client edgeClient(const config::Credentials& creds, const Session& session) {
  api::Client c = api::Client::New(creds.APIBase, creds.AccessToken, session.options);
  c.WithUserID(creds.UserID);
  return c;
}

base::Error nodeIDRequired() {
  return base::Error::New("node_id is required (positive integer; see tollvane_edge_list)");
}

// found separates an option that was never stored from one stored with an empty value. Only the
// exact texts "true" and "false" get an explanation; another value, such as "1", is shown as
// stored.
std::string marketplaceText(const std::string& value, bool found) {
  if (!found) return "marketplace.enabled: unset (backend default: false — marketplace closed)";
  if (value == "true") return "marketplace.enabled: true — marketplace OPEN (BYO-GPU + seller flow live)";
  if (value == "false")
    return "marketplace.enabled: false — marketplace CLOSED (no new mounts; existing nodes keep running)";
  return "marketplace.enabled: " + value;
}

}  // namespace

base::Result<std::string> handleEdgeList(const Session& session, const base::Context& ctx, const ojson&) {
  auto creds = session.loadCreds();
  if (!creds.ok()) return creds.error();
  auto nodes = api::ListEdgeNodes(edgeClient(*creds, session), ctx);
  if (!nodes.ok()) return classifyAPIErr(nodes.error());
  // Having no nodes is a successful answer that tells the user how to add one, not an error.
  if (nodes->empty())
    return "No edge nodes registered. Visit " + dashboard(*creds) +
           "/seller/edge — or run `tollvane edge register --name <node-name>` in a terminal — to add one.";
  std::string out = goSprintf("%d edge node(s):\n", {nodes->size()});
  for (const auto& n : *nodes) {
    out += goSprintf("  [#%d] %s — status=%s%s", {n.ID, Sanitize(n.Name), Sanitize(n.Status), pausedSuffix(n)});
    // Tests presence, not value; an absent channel leaves the field out of the line.
    if (n.ChannelID) out += goSprintf(" channel=#%d", {*n.ChannelID});
    if (n.LastSeenAt > 0) out += goSprintf(" last_seen=%s ago", {age(n.LastSeenAt)});
    out += "\n";
    if (!n.Models.empty()) out += goSprintf("        models: %s\n", {sanitizedList(n.Models)});
  }
  return trimTrailingNewlines(out);
}

base::Result<std::string> handleEdgeStatus(const Session& session, const base::Context& ctx, const ojson& raw) {
  auto args = Args::decode(raw);
  if (!args.ok()) return args.error();
  std::optional<std::int64_t> id;
  if (base::Error e = args->integer("node_id", id)) return e;
  // A missing id, 0 and negative numbers share one error, returned before credentials are loaded
  // or a request is made.
  if (!id || *id <= 0) return nodeIDRequired();
  auto creds = session.loadCreds();
  if (!creds.ok()) return creds.error();
  auto node = api::GetEdgeNode(edgeClient(*creds, session), ctx, *id);
  if (!node.ok()) return classifyAPIErr(node.error());
  const api::EdgeNode& n = *node;
  std::string out = goSprintf("Edge node #%d: %s\n", {n.ID, Sanitize(n.Name)});
  out += goSprintf("  status:    %s%s\n", {Sanitize(n.Status), pausedSuffix(n)});
  if (n.ChannelID) out += goSprintf("  channel:   #%d\n", {*n.ChannelID});
  if (n.LastSeenAt > 0)
    out +=
        goSprintf("  last seen: %s (%s ago)\n",
                  {base::formatRFC3339Local(std::chrono::system_clock::time_point(std::chrono::seconds(n.LastSeenAt))),
                   age(n.LastSeenAt)});
  if (!n.AgentVer.empty()) out += goSprintf("  agent ver: %s\n", {Sanitize(n.AgentVer)});
  if (!n.Models.empty()) out += goSprintf("  models:    %s\n", {sanitizedList(n.Models)});
  // The line needs a GPU model. A count of 0 or less is shown as 1, so a named GPU never reads "×
  // 0".
  if (n.Hardware && !n.Hardware->GPUModel.empty())
    out += goSprintf(
        "  hardware:  %s × %d (%dGB VRAM)\n",
        {Sanitize(n.Hardware->GPUModel), n.Hardware->GPUCount > 0 ? n.Hardware->GPUCount : 1, n.Hardware->VRAMTotalGB});
  // One half is enough to print the line; the other stays blank, as in "DE/" when only the country
  // is known.
  if (n.Location && (!n.Location->CountryISO2.empty() || !n.Location->Region.empty()))
    out += goSprintf("  location:  %s/%s\n", {Sanitize(n.Location->CountryISO2), Sanitize(n.Location->Region)});
  // Readings are collected first so that the heading appears only if at least one exists. Presence
  // is what counts: a reported 0 still prints, as "GPU 0%".
  std::vector<std::string> live;
  if (n.GPUUtilPct) live.push_back(goSprintf("GPU %d%%", {*n.GPUUtilPct}));
  if (n.VRAMUsedGB) live.push_back(goSprintf("VRAM %.1fGB", {*n.VRAMUsedGB}));
  if (n.ActiveRequests) live.push_back(goSprintf("%d active req", {*n.ActiveRequests}));
  if (!live.empty()) {
    out += "  live:      ";
    for (std::size_t i = 0; i < live.size(); ++i) out += (i ? ", " : "") + live[i];
    out += "\n";
  }
  return trimTrailingNewlines(out);
}

// Credentials are loaded before the arguments are decoded, so a credentials error hides a bad
// node_id or a missing confirm.
base::Result<std::string> handleEdgeRemove(const Session& session, const base::Context& ctx, const ojson& raw) {
  auto creds = session.loadCreds();
  if (!creds.ok()) return creds.error();
  auto args = Args::decode(raw);
  if (!args.ok()) return args.error();
  std::optional<std::int64_t> id;
  std::string confirm;
  if (base::Error e = args->integer("node_id", id)) return e;
  if (base::Error e = args->text("confirm", confirm)) return e;
  if (!id || *id <= 0) return nodeIDRequired();
  // The match is exact: "Yes", "y" and an empty text are refused, and nothing is deleted.
  if (confirm != "yes")
    return base::errorf(
        "tollvane_edge_remove requires confirm: %q. This is a destructive tool — surface the deletion to the user "
        "before retrying with confirm set.",
        {"yes"});
  if (base::Error e = api::DeleteEdgeNode(edgeClient(*creds, session), ctx, *id)) return classifyAPIErr(e);
  return goSprintf(
      "Deleted edge node #%d. The paired channel is also dropped if no sibling node was attached to it; otherwise "
      "the channel keeps serving through its remaining nodes.",
      {*id});
}

base::Result<std::string> handleAdminMarketplaceStatus(const Session& session, const base::Context& ctx, const ojson&) {
  auto c = session.ensureAdmin();
  if (!c.ok()) return c.error();
  auto opt = api::GetOption(*c, ctx, std::string(kMarketplaceKey));
  if (!opt.ok()) return classifyAPIErr(opt.error());
  // The pair holds the stored text first and whether the option was found second.
  return marketplaceText(opt->first, opt->second);
}

base::Result<std::string> handleAdminMarketplaceSet(const Session& session, const base::Context& ctx,
                                                    const ojson& raw) {
  auto c = session.ensureAdmin();
  if (!c.ok()) return c.error();
  auto args = Args::decode(raw);
  if (!args.ok()) return args.error();
  // Optional, so that an omitted flag stays distinct from an explicit false, which closes the
  // marketplace.
  std::optional<bool> enabled;
  std::string confirm;
  if (base::Error e = args->boolean("enabled", enabled)) return e;
  if (base::Error e = args->text("confirm", confirm)) return e;
  if (confirm != "yes")
    return base::errorf(
        "tollvane_admin_marketplace_set requires confirm: %q. This flag gates every new seller mount / BYO-GPU "
        "registration on the deployment — surface the intent to the operator before retrying with confirm set.",
        {"yes"});
  if (!enabled)
    return base::Error::New(
        "tollvane_admin_marketplace_set requires `enabled` (true to open / false to close the marketplace); it was "
        "omitted");
  // The old value must be read before the write, or the answer would report the new value as the
  // previous one. If this read fails, nothing is written.
  auto current = api::GetOption(*c, ctx, std::string(kMarketplaceKey));
  if (!current.ok()) return classifyAPIErr(current.error());
  if (base::Error e = api::SetBoolOption(*c, ctx, std::string(kMarketplaceKey), *enabled)) return classifyAPIErr(e);
  const std::string next = *enabled ? "true" : "false";
  const std::string previous = current->first.empty() ? "<unset>" : current->first;
  // The write has already been sent here, even when the value is the same; only the wording
  // differs. An empty old value counts as "<unset>", so setting false on it reports "<unset> →
  // false" rather than no change.
  if (previous == next) return goSprintf("marketplace.enabled was already %s — no change.", {next});
  return goSprintf("marketplace.enabled: %s → %s (audit-logged by backend).", {previous, next});
}

}  // namespace tollvane::mcp
