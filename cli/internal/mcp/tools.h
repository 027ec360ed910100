// The tools the MCP server offers: their table, the routines every handler
// shares (credentials, the account-linking client, the operator gate, the
// session-expired text, argument decoding, the dashboard address) and the
// handlers of the account, seller, edge and operator tools.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "sdk/api/client.h"
#include "sdk/config/config.h"

namespace tollvane::mcp {

using base::ojson;

// What every tool works with: the user's configuration folder and the
// options of its service clients (the user's language).
struct Session {
  config::Store store;
  api::ClientOptions options;

  // The stored credentials, with the not-signed-in case turned into an
  // instruction.
  base::Result<config::Credentials> loadCreds() const;
  // A client for the stored session, on the base the folder's settings choose.
  api::Client client(const config::Credentials& creds) const;
  // A client for the stored session when its role is an operator's.
  base::Result<api::Client> ensureAdmin() const;
};

// A handler gets the call's context (its 30-second deadline) and the
// arguments as sent (null when none were sent), and returns the text of its
// answer or the error the client is shown.
using ToolHandler = std::function<base::Result<std::string>(const base::Context&, const ojson& args)>;

struct Tool {
  std::string Name;
  std::string Description;
  std::string InputSchema;  // JSON text
  ToolHandler Handler;
};

// The fifteen tools, in registration order, on `session`.
std::vector<Tool> registerTools(const Session& session);

// ---- shared routines --------------------------------------------------------

// A 401 anywhere in the chain becomes the session-expired instruction.
base::Error classifyAPIErr(const base::Error& err);
// The dashboard address of the stored API base.
std::string dashboard(const config::Credentials& creds);
// Wire keys match without regard to ASCII letter case.
bool equalFold(std::string_view a, std::string_view b);
// The text without the line feeds at its end.
std::string trimTrailingNewlines(std::string s);

// The account-linking client: one per server, with its cookie jar, built
// anew when the stored access token, user id or base changes, so that a new
// sign-in is never acted on with the previous account's session.
class OAuthClientCache {
 public:
  explicit OAuthClientCache(Session session) : session_(std::move(session)) {}
  base::Result<std::pair<api::Client, config::Credentials>> get();

 private:
  Session session_;
  std::optional<api::Client> client_;
  std::string token_, base_;
  std::int64_t userID_ = 0;
};

// The arguments of one call. Keys match without regard to letter case (the
// last matching key wins); unknown keys are ignored; null leaves a field unset.
class Args {
 public:
  // "invalid arguments: …" when the arguments are neither absent, null nor an object.
  static base::Result<Args> decode(const ojson& raw);

  base::Error text(std::string_view key, std::string& out) const;
  base::Error integer(std::string_view key, std::optional<std::int64_t>& out) const;
  base::Error boolean(std::string_view key, std::optional<bool>& out) const;
  base::Error texts(std::string_view key, std::vector<std::string>& out) const;

 private:
  const ojson* find(std::string_view key) const;
  ojson obj_ = ojson::object();
};

// ---- the handlers -----------------------------------------------------------

base::Result<std::string> handleStatus(const Session&, const base::Context&, const ojson&);
base::Result<std::string> handleTopup(const Session&, const base::Context&, const ojson&);
base::Result<std::string> handleSellerList(const Session&, const base::Context&, const ojson&);
base::Result<std::string> handleSellerWithdraw(const Session&, const base::Context&, const ojson&);
base::Result<std::string> handleSellerEligibility(const Session&, const base::Context&, const ojson&);
base::Result<std::string> handleSellerAddKey(const Session&, const base::Context&, const ojson&);
base::Result<std::string> handleSellerAddOAuthCodexStart(OAuthClientCache&, const base::Context&, const ojson&);
base::Result<std::string> handleSellerAddOAuthCodexPoll(OAuthClientCache&, const base::Context&, const ojson&);
base::Result<std::string> handleSellerAddOAuthClaudeStart(OAuthClientCache&, const base::Context&, const ojson&);
base::Result<std::string> handleSellerAddOAuthClaudeComplete(OAuthClientCache&, const base::Context&, const ojson&);
base::Result<std::string> handleEdgeList(const Session&, const base::Context&, const ojson&);
base::Result<std::string> handleEdgeStatus(const Session&, const base::Context&, const ojson&);
base::Result<std::string> handleEdgeRemove(const Session&, const base::Context&, const ojson&);
base::Result<std::string> handleAdminMarketplaceStatus(const Session&, const base::Context&, const ojson&);
base::Result<std::string> handleAdminMarketplaceSet(const Session&, const base::Context&, const ojson&);

}  // namespace tollvane::mcp
