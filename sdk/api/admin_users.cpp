#include "sdk/api/admin_users.h"

#include "base/gofmt.h"
#include "sdk/api/endpoint.h"

namespace tollvane::api {

using base::Error;
using base::Result;

Error fromJSON(const ojson& j, AdminUserRow& u) {
  return ObjectReader(j)
      .get("id", u.ID)
      .get("username", u.Username)
      .get("email", u.Email)
      .get("role", u.Role)
      .get("status", u.Status)
      .get("quota", u.Quota)
      .get("used_quota", u.UsedQuota)
      .get("group", u.Group)
      .get("display_name", u.DisplayName)
      .error();
}

Error fromJSON(const ojson& j, AdminAntigravityOAuthStart& s) {
  return ObjectReader(j).get("authorize_url", s.AuthorizeURL).get("state", s.State).error();
}

namespace {

struct ChannelRef {
  std::int64_t ID = 0;
};

Error fromJSON(const ojson& j, ChannelRef& c) { return ObjectReader(j).get("id", c.ID).error(); }

struct OAuthCompletion {
  ChannelRef Channel;
  std::string ExpiresAt;
  std::string LastRefresh;
};

Error fromJSON(const ojson& j, OAuthCompletion& r) {
  return ObjectReader(j)
      .get("channel", r.Channel)
      .get("expires_at", r.ExpiresAt)
      .get("last_refresh", r.LastRefresh)
      .error();
}

std::string userPath(std::int64_t id) { return "/api/user/" + std::to_string(id); }

}  // namespace

Result<AdminPage<AdminUserRow>> AdminListUsers(const Client& c, const base::Context& ctx, std::int64_t page,
                                               std::int64_t pageSize) {
  const std::string q = Query().number("p", page).number("page_size", pageSize).encode();
  return callData<AdminPage<AdminUserRow>>(c, ctx, "GET", "/api/user/" + q);
}

Result<std::vector<AdminUserRow>> AdminSearchUsers(const Client& c, const base::Context& ctx,
                                                   const std::string& keyword) {
  if (keyword.empty()) return Error::New("admin search: empty keyword");
  auto page = callData<AdminPage<AdminUserRow>>(c, ctx, "GET",
                                                "/api/user/search" + Query().always("keyword", keyword).encode());
  if (!page.ok()) return page.error();
  return std::move(page->Items);
}

Result<AdminUserRow> AdminGetUser(const Client& c, const base::Context& ctx, std::int64_t id) {
  if (id <= 0) return base::errorf("admin get user: invalid id %d", {id});
  return callData<AdminUserRow>(c, ctx, "GET", userPath(id));
}

Error AdminManageUser(const Client& c, const base::Context& ctx, const AdminManageRequest& req) {
  if (req.ID <= 0) return base::errorf("admin manage: invalid user id %d", {req.ID});
  if (req.Action.empty()) return Error::New("admin manage: empty action");
  ojson body = ojson::object();
  body["id"] = req.ID;
  body["action"] = req.Action;
  if (req.Value != 0) body["value"] = req.Value;
  if (!req.Mode.empty()) body["mode"] = req.Mode;
  return callNone(c, ctx, "POST", "/api/user/manage", &body);
}

Error AdminDeleteUser(const Client& c, const base::Context& ctx, std::int64_t id) {
  if (id <= 0) return base::errorf("admin delete user: invalid id %d", {id});
  return callNone(c, ctx, "DELETE", userPath(id));
}

Result<std::map<std::string, ojson>> AdminTestChannel(const Client& c, const base::Context& ctx, std::int64_t id) {
  if (id <= 0) return base::errorf("admin test channel: invalid id %d", {id});
  return callData<std::map<std::string, ojson>>(c, ctx, "POST", "/api/channel/test/" + std::to_string(id));
}

Error AdminTagChannels(const Client& c, const base::Context& ctx, const std::string& tag, bool enable) {
  if (tag.empty()) return Error::New("admin tag channels: empty tag");
  ojson body = ojson::object();
  body["tag"] = tag;
  return callNone(c, ctx, "POST", enable ? "/api/channel/tag/enabled" : "/api/channel/tag/disabled", &body);
}

Result<AdminAntigravityOAuthStart> StartAdminAntigravityOAuth(const Client& c, const base::Context& ctx,
                                                              const std::string& name, const std::string& models,
                                                              const std::string& group,
                                                              const std::string& redirectURI) {
  ojson body = ojson::object();
  body["group"] = group;
  body["models"] = models;
  body["name"] = name;
  body["redirect_uri"] = redirectURI;
  return callData<AdminAntigravityOAuthStart>(c, ctx, "POST", "/api/channel/antigravity/oauth/start", &body);
}

Result<AdminAntigravityOAuthResult> CompleteAdminAntigravityOAuth(const Client& c, const base::Context& ctx,
                                                                  const std::string& code, const std::string& state) {
  ojson body = ojson::object();
  body["code"] = code;
  body["state"] = state;
  auto r = callData<OAuthCompletion>(c, ctx, "POST", "/api/channel/antigravity/oauth/complete", &body);
  if (!r.ok()) return r.error();
  return AdminAntigravityOAuthResult{r->Channel.ID, std::move(r->ExpiresAt), std::move(r->LastRefresh)};
}

}  // namespace tollvane::api
