#include "cli/internal/mcp/tools.h"

#include <algorithm>
#include <cctype>

#include "base/gofmt.h"
#include "base/strings.h"
#include "sdk/api/decode.h"

namespace tollvane::mcp {

namespace {

constexpr std::string_view kNoArgs = R"({"type":"object","properties":{},"additionalProperties":false})";

base::Error invalidArgs(const base::Error& e) { return base::Error::Wrapf(e, "invalid arguments: " + e.message()); }

Tool tool(std::string name, std::string_view description, std::string_view schema, ToolHandler h) {
  return Tool{std::move(name), base::trimSpace(description), std::string(schema), std::move(h)};
}

// A tool whose handler needs nothing but the session.
using SessionHandler = base::Result<std::string> (*)(const Session&, const base::Context&, const ojson&);
Tool tool(std::string name, std::string_view description, std::string_view schema, const Session& session,
          SessionHandler h) {
  return tool(std::move(name), description, schema,
              [session, h](const base::Context& c, const ojson& a) { return h(session, c, a); });
}

Tool toolStatus(const Session& session) {
  return tool("tollvane_status",
              "Show the signed-in Tollvane account: remaining and used quota in US dollars and the request count. "
              "Use it for balance, usage or wallet questions.",
              kNoArgs, session, handleStatus);
}

Tool toolTopup(const Session& session) {
  return tool("tollvane_topup",
              "Give the dashboard address where the user adds credits to the Tollvane account. Payment happens on "
              "the web dashboard; this tool charges nothing.",
              kNoArgs, session, handleTopup);
}

Tool toolSellerList(const Session& session) {
  return tool("tollvane_seller_list",
              "List the user's mounted seller channels on the Tollvane marketplace (id, name, upstream type, status, "
              "models).",
              kNoArgs, session, handleSellerList);
}

Tool toolSellerWithdraw(const Session& session) {
  return tool(
      "tollvane_seller_withdraw",
      "Move pending seller earnings to the main Tollvane balance. Requires confirm=\"yes\": this moves money, so "
      "show the transfer to the user first; the confirmation keeps a stray process from draining the balance "
      "silently.",
      R"({"type":"object","properties":{"confirm":{"type":"string","const":"yes","description":"Must be \"yes\" after the user approved the transfer."},"quota":{"type":"integer","minimum":1,"description":"Amount in the service's quota units; leave out to move the whole pending seller balance."}},"required":["confirm"],"additionalProperties":false})",
      session, handleSellerWithdraw);
}

Tool toolSellerEligibility(const Session& session) {
  return tool("tollvane_seller_eligibility",
              "Read-only check of the marketplace mount gates (marketplace open, account active, e-mail verified, "
              "account age, prior usage, channel cap). Call it before asking the user for an API key.",
              kNoArgs, session, handleSellerEligibility);
}

Tool toolSellerAddKey(const Session& session) {
  return tool(
      "tollvane_seller_add_key",
      "Mount a seller channel from plain upstream API keys, like `tollvane seller add-key`. Collect name, type, "
      "keys and models first and consider tollvane_seller_eligibility before. Make sure the user understands that "
      "the key is sent to Tollvane, stored encrypted and used for marketplace traffic.",
      R"({"type":"object","properties":{"name":{"type":"string","description":"Channel display name."},"type":{"type":"string","description":"Upstream provider: openai, claude, gemini, codex, vertex, aws, xai, deepseek."},"keys":{"type":"array","items":{"type":"string","minLength":1},"minItems":1,"description":"Upstream API keys the user gave in this conversation; more than one forms a backup pool with per-key failover."},"key_remarks":{"type":"array","items":{"type":"string"},"description":"Per-key labels, index-aligned with keys and not longer than it."},"models":{"type":"string","description":"Comma-separated model list."},"remark":{"type":"string","description":"Channel note visible to the seller only."}},"required":["name","type","keys","models"],"additionalProperties":false})",
      session, handleSellerAddKey);
}

constexpr std::string_view kNameModels =
    R"({"type":"object","properties":{"name":{"type":"string","description":"Channel display name."},"models":{"type":"string","description":"Comma-separated model list."}},"required":["name","models"],"additionalProperties":false})";

Tool toolSellerAddOAuthCodexStart(const std::shared_ptr<OAuthClientCache>& cache) {
  return tool("tollvane_seller_add_oauth_codex_start", R"(
Start linking a Codex / ChatGPT subscription as a seller channel by device authorization.
Returns a user code and a verification address for the user.
Then call tollvane_seller_add_oauth_codex_poll with the flow id until the status is authorized.
)",
              kNameModels,
              [cache](const base::Context& c, const ojson& a) { return handleSellerAddOAuthCodexStart(*cache, c, a); });
}

Tool toolSellerAddOAuthCodexPoll(const std::shared_ptr<OAuthClientCache>& cache) {
  return tool(
      "tollvane_seller_add_oauth_codex_poll", R"(
Check whether the user finished the Codex consent.
Outcomes: pending, slow_down, authorized, expired, denied.
Poll again every few seconds while pending or slow_down.
)",
      R"({"type":"object","properties":{"flow_id":{"type":"string","description":"The flow id from tollvane_seller_add_oauth_codex_start."}},"required":["flow_id"],"additionalProperties":false})",
      [cache](const base::Context& c, const ojson& a) { return handleSellerAddOAuthCodexPoll(*cache, c, a); });
}

Tool toolSellerAddOAuthClaudeStart(const std::shared_ptr<OAuthClientCache>& cache) {
  return tool("tollvane_seller_add_oauth_claude_start", R"(
Start linking an Anthropic Claude account as a seller channel. Returns an authorize address.
There is no automatic callback: the user pastes the "<code>#<state>" string back,
then call tollvane_seller_add_oauth_claude_complete with it.
)",
              kNameModels, [cache](const base::Context& c, const ojson& a) {
                return handleSellerAddOAuthClaudeStart(*cache, c, a);
              });
}

Tool toolSellerAddOAuthClaudeComplete(const std::shared_ptr<OAuthClientCache>& cache) {
  return tool(
      "tollvane_seller_add_oauth_claude_complete", R"(
Finish linking a Claude account and report the new channel id.
)",
      R"({"type":"object","properties":{"input":{"type":"string","description":"The pasted code#state string, a full callback address, or the bare code."}},"required":["input"],"additionalProperties":false})",
      [cache](const base::Context& c, const ojson& a) { return handleSellerAddOAuthClaudeComplete(*cache, c, a); });
}

Tool toolEdgeList(const Session& session) {
  return tool("tollvane_edge_list",
              "List the user's edge supplier nodes (id, name, online or offline, paired channel, last seen, installed "
              "models).",
              kNoArgs, session, handleEdgeList);
}

Tool toolEdgeStatus(const Session& session) {
  return tool(
      "tollvane_edge_status",
      "Show one edge node: name, status, paused flag, channel, agent version, hardware, models, last seen.",
      R"({"type":"object","properties":{"node_id":{"type":"integer","minimum":1,"description":"The number after \"#\" in tollvane_edge_list."}},"required":["node_id"],"additionalProperties":false})",
      session, handleEdgeStatus);
}

Tool toolEdgeRemove(const Session& session) {
  return tool(
      "tollvane_edge_remove",
      "Delete an edge node, and its paired marketplace channel when no other node is attached. Only on the user's "
      "explicit request, and show the deletion to the user first (confirm=\"yes\").",
      R"({"type":"object","properties":{"node_id":{"type":"integer","minimum":1,"description":"The node to delete."},"confirm":{"type":"string","const":"yes","description":"Must be \"yes\" after the user approved the deletion."}},"required":["node_id","confirm"],"additionalProperties":false})",
      session, handleEdgeRemove);
}

Tool toolAdminMarketplaceStatus(const Session& session) {
  return tool("tollvane_admin_marketplace_status",
              "Operators only: read the option marketplace.enabled of the Tollvane deployment.", kNoArgs, session,
              handleAdminMarketplaceStatus);
}

Tool toolAdminMarketplaceSet(const Session& session) {
  return tool(
      "tollvane_admin_marketplace_set",
      "Operators only: open or close the marketplace, which gates every new seller mount and edge registration. "
      "Show the intent to the operator first (confirm=\"yes\").",
      R"({"type":"object","properties":{"enabled":{"type":"boolean","description":"true opens, false closes the marketplace."},"confirm":{"type":"string","const":"yes","description":"Must be \"yes\" after the operator approved."}},"required":["enabled","confirm"],"additionalProperties":false})",
      session, handleAdminMarketplaceSet);
}

}  // namespace

std::vector<Tool> registerTools(const Session& session) {
  auto cache = std::make_shared<OAuthClientCache>(session);
  return {toolStatus(session),
          toolTopup(session),
          toolSellerList(session),
          toolSellerWithdraw(session),
          toolSellerEligibility(session),
          toolSellerAddKey(session),
          toolSellerAddOAuthCodexStart(cache),
          toolSellerAddOAuthCodexPoll(cache),
          toolSellerAddOAuthClaudeStart(cache),
          toolSellerAddOAuthClaudeComplete(cache),
          toolEdgeList(session),
          toolEdgeStatus(session),
          toolEdgeRemove(session),
          toolAdminMarketplaceStatus(session),
          toolAdminMarketplaceSet(session)};
}

base::Result<config::Credentials> Session::loadCreds() const {
  auto creds = store.Load();
  if (!creds.ok() && base::is(creds.error(), config::ErrNotLoggedIn))
    return base::Error::New("not logged in — run 'tollvane auth login' in your terminal first");
  return creds;
}

base::Error classifyAPIErr(const base::Error& err) {
  if (err && api::IsUnauthorized(err))
    return base::Error::New("your session expired — run 'tollvane auth login' in your terminal to refresh credentials");
  return err;
}

api::Client Session::client(const config::Credentials& creds) const {
  return api::Client::ForCredentials(store, creds, options);
}

base::Result<api::Client> Session::ensureAdmin() const {
  auto creds = loadCreds();
  if (!creds.ok()) return creds.error();
  if (!creds->IsAdmin())
    return base::Error::New(
        "admin role required — this tool needs operator privileges on the Tollvane deployment. Skip the tool and "
        "tell the user it's restricted.");
  return client(*creds);
}

std::string dashboard(const config::Credentials& creds) { return api::WebOriginFromBase(creds.APIBase); }

bool equalFold(std::string_view a, std::string_view b) { return base::toLowerASCII(a) == base::toLowerASCII(b); }

std::string trimTrailingNewlines(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

base::Result<std::pair<api::Client, config::Credentials>> OAuthClientCache::get() {
  auto creds = session_.loadCreds();
  if (!creds.ok()) return creds.error();
  if (!client_ || token_ != creds->AccessToken || userID_ != creds->UserID || base_ != creds->APIBase) {
    api::Client c = session_.client(*creds);
    c.WithCookieJar();
    client_ = std::move(c);
    token_ = creds->AccessToken;
    userID_ = creds->UserID;
    base_ = creds->APIBase;
  }
  return std::make_pair(*client_, std::move(*creds));
}

base::Result<Args> Args::decode(const ojson& raw) {
  Args a;
  if (raw.is_null()) return a;
  if (!raw.is_object()) return invalidArgs(api::typeMismatch(raw, "value", "object"));
  a.obj_ = raw;
  return a;
}

const ojson* Args::find(std::string_view key) const {
  const ojson* hit = nullptr;
  for (auto it = obj_.begin(); it != obj_.end(); ++it)
    if (equalFold(it.key(), key)) hit = &it.value();
  return hit;
}

namespace {
template <class T>
base::Error decodeField(const ojson* v, std::string_view key, T& out) {
  if (v == nullptr || v->is_null()) return {};
  if (base::Error e = api::fromJSON(*v, out))
    return invalidArgs(base::Error::New(e.message() + " (field \"" + std::string(key) + "\")"));
  return {};
}
}  // namespace

base::Error Args::text(std::string_view key, std::string& out) const { return decodeField(find(key), key, out); }
base::Error Args::integer(std::string_view key, std::optional<std::int64_t>& out) const {
  return decodeField(find(key), key, out);
}
base::Error Args::boolean(std::string_view key, std::optional<bool>& out) const {
  return decodeField(find(key), key, out);
}
base::Error Args::texts(std::string_view key, std::vector<std::string>& out) const {
  return decodeField(find(key), key, out);
}

}  // namespace tollvane::mcp
