// The operator endpoints for user accounts and upstream channels: listing,
// searching, showing, managing and deleting users; health-checking one
// channel, switching every channel of a tag, and mounting an operator channel
// on an Antigravity account. The service decides who is an operator; these
// calls send their requests regardless.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "sdk/api/admin_page.h"
#include "sdk/api/client.h"

namespace tollvane::api {

struct AdminUserRow {
  std::int64_t ID = 0;
  std::string Username;
  std::string Email;
  std::int64_t Role = 0;
  std::int64_t Status = 0;
  std::int64_t Quota = 0;
  std::int64_t UsedQuota = 0;
  std::string Group;
  std::string DisplayName;
};

// The body of a user action.
struct AdminManageRequest {
  std::int64_t ID = 0;
  std::string Action;
  std::int64_t Value = 0;  // left out when 0
  std::string Mode;        // left out when empty
};

struct AdminAntigravityOAuthStart {
  std::string AuthorizeURL;
  std::string State;
};

struct AdminAntigravityOAuthResult {
  std::int64_t ChannelID = 0;
  std::string ExpiresAt;
  std::string LastRefresh;
};

// GET /api/user/ with p and page_size when greater than 0.
base::Result<AdminPage<AdminUserRow>> AdminListUsers(const Client& c, const base::Context& ctx, std::int64_t page,
                                                     std::int64_t pageSize);
// GET /api/user/search?keyword=…; an empty keyword is refused before any request.
base::Result<std::vector<AdminUserRow>> AdminSearchUsers(const Client& c, const base::Context& ctx,
                                                         const std::string& keyword);
base::Result<AdminUserRow> AdminGetUser(const Client& c, const base::Context& ctx, std::int64_t id);
base::Error AdminManageUser(const Client& c, const base::Context& ctx, const AdminManageRequest& req);
base::Error AdminDeleteUser(const Client& c, const base::Context& ctx, std::int64_t id);

// POST /api/channel/test/{id}: the reply's data, any JSON values by key.
base::Result<std::map<std::string, ojson>> AdminTestChannel(const Client& c, const base::Context& ctx, std::int64_t id);
// Enables (or disables) every channel carrying the tag.
base::Error AdminTagChannels(const Client& c, const base::Context& ctx, const std::string& tag, bool enable);

// The operator's Antigravity account linking: the caller attaches a cookie
// jar and passes its loopback listener's callback address.
base::Result<AdminAntigravityOAuthStart> StartAdminAntigravityOAuth(const Client& c, const base::Context& ctx,
                                                                    const std::string& name, const std::string& models,
                                                                    const std::string& group,
                                                                    const std::string& redirectURI);
base::Result<AdminAntigravityOAuthResult> CompleteAdminAntigravityOAuth(const Client& c, const base::Context& ctx,
                                                                        const std::string& code,
                                                                        const std::string& state);

}  // namespace tollvane::api
