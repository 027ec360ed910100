/*
 * Carries out the operations on the signed-in user's account by sending requests and decoding the
 * replies into records. An operation checks its arguments first, builds a JSON body with toJSON
 * where it needs one, and passes both to callData, which decodes a result, or callNone, which
 * gives only an error. The fromJSON overloads tie wire keys to members. The code keeps no state of
 * its own; what changes lives in the service, and argument errors are returned before a request is
 * made.
 */
#include "sdk/api/profile.h"

#include "base/gofmt.h"
#include "sdk/api/account.h"
#include "sdk/api/decode.h"
#include "sdk/api/decode_lenient.h"
#include "sdk/api/endpoint.h"

namespace tollvane::api {

using base::Error;
using base::Result;

// ---------------------------------------------------------------- records --

Error fromJSON(const ojson& j, AccountWallet& v) {
  return ObjectReader(j).get("quota", v.Quota).get("currency", v.Currency).error();
}

// The nested "wallet" object relies on the AccountWallet overload above, so a change of its keys
// also changes what a summary accepts.
Error fromJSON(const ojson& j, AccountSummary& v) {
  return ObjectReader(j).get("username", v.Username).get("wallet", v.Wallet).error();
}

Error fromJSON(const ojson& j, TwoFAStatus& v) {
  return ObjectReader(j)
      .get("enabled", v.Enabled)
      .get("locked", v.Locked)
      .get("backup_codes_remaining", v.BackupCodesRemaining)
      .error();
}

Error fromJSON(const ojson& j, Setup2FAResult& v) {
  return ObjectReader(j)
      .get("secret", v.Secret)
      .get("qr_code_data", v.QRCodeData)
      .get("backup_codes", v.BackupCodes)
      .error();
}

Error fromJSON(const ojson& j, PasskeyStatus& v) {
  return ObjectReader(j).get("enabled", v.Enabled).get("last_used_at", v.LastUsedAt).error();
}

Error fromJSON(const ojson& j, OAuthBinding& v) {
  return ObjectReader(j)
      .get("provider_id", v.ProviderID)
      .get("provider_name", v.ProviderName)
      .get("provider_slug", v.ProviderSlug)
      .get("provider_icon", v.ProviderIcon)
      .get("provider_user_id", v.ProviderUserID)
      .error();
}

Error fromJSON(const ojson& j, WebhookEndpoint& v) {
  return ObjectReader(j)
      .get("id", v.ID)
      .get("url", v.URL)
      .get("events", v.Events)
      .get("enabled", v.Enabled)
      .get("description", v.Description)
      .get("created_at", v.CreatedAt)
      .get("updated_at", v.UpdatedAt)
      .get("last_delivery_at", v.LastDeliveryAt)
      .error();
}

// The array under "endpoints" is decoded element by element with the WebhookEndpoint overload.
Error fromJSON(const ojson& j, WebhookEndpointList& v) {
  return ObjectReader(j).get("endpoints", v.Endpoints).get("available_events", v.AvailableEvents).error();
}

Error fromJSON(const ojson& j, WebhookEndpointCreated& v) {
  return ObjectReader(j).get("endpoint", v.Endpoint).get("secret", v.Secret).error();
}

Error fromJSON(const ojson& j, WebhookDelivery& v) {
  return ObjectReader(j)
      .get("id", v.ID)
      .get("endpoint_id", v.EndpointID)
      .get("user_id", v.UserID)
      .get("event_type", v.EventType)
      .get("payload", v.Payload)
      .get("status_code", v.StatusCode)
      .get("success", v.Success)
      .get("attempts", v.Attempts)
      .get("error", v.Error)
      .get("created_at", v.CreatedAt)
      .error();
}

// An empty member means "leave as it is", so a request with only DisplayName "Ann" becomes
// {"display_name":"Ann"}. It follows that no field can be cleared through this body.
ojson toJSON(const UpdateProfileRequest& r) {
  ojson j = ojson::object();
  if (!r.Username.empty()) j["username"] = r.Username;
  if (!r.DisplayName.empty()) j["display_name"] = r.DisplayName;
  if (!r.Password.empty()) j["password"] = r.Password;
  if (!r.OriginalPassword.empty()) j["original_password"] = r.OriginalPassword;
  return j;
}

ojson toJSON(const NotifySettingRequest& r) {
  ojson j = ojson::object();
  j["notify_type"] = r.NotifyType;
  // Written even when 0, so a caller who leaves the threshold at its default sends 0 rather than
  // no change.
  j["quota_warning_threshold"] = r.QuotaWarningThreshold;
  if (!r.WebhookURL.empty()) j["webhook_url"] = r.WebhookURL;
  if (!r.WebhookSecret.empty()) j["webhook_secret"] = r.WebhookSecret;
  if (!r.NotificationEmail.empty()) j["notification_email"] = r.NotificationEmail;
  if (!r.BarkURL.empty()) j["bark_url"] = r.BarkURL;
  if (!r.GotifyURL.empty()) j["gotify_url"] = r.GotifyURL;
  if (!r.GotifyToken.empty()) j["gotify_token"] = r.GotifyToken;
  // A priority of 0 counts as not given and is left out, so 0 cannot be requested explicitly.
  if (r.GotifyPriority != 0) j["gotify_priority"] = r.GotifyPriority;
  return j;
}

ojson toJSON(const WebhookEndpointCreate& r) {
  ojson j = ojson::object();
  j["url"] = r.URL;
  // Absent events are written as null and an empty list as [], so the two reach the service as
  // different values.
  j["events"] = r.Events ? ojson(*r.Events) : ojson(nullptr);
  if (r.Enabled) j["enabled"] = *r.Enabled;
  if (!r.Description.empty()) j["description"] = r.Description;
  return j;
}

// Here presence decides, not content: a Description set to "" is sent as "", while one without a
// value is left out. With nothing set the body is {}.
ojson toJSON(const WebhookEndpointUpdate& r) {
  ojson j = ojson::object();
  if (r.URL) j["url"] = *r.URL;
  if (r.Events) j["events"] = *r.Events;
  if (r.Enabled) j["enabled"] = *r.Enabled;
  if (r.Description) j["description"] = *r.Description;
  return j;
}

// ------------------------------------------------------------- operations --

namespace {

// The inner braces are one key and value pair, so the code "123456" gives the object
// {"code":"123456"} and not an array.
ojson codeBody(const std::string& code) { return ojson{{"code", code}}; }

// Matches the reply of the regenerate call, whose list sits one level down; RegenerateBackupCodes
// unwraps it so that callers get the plain list.
struct backupCodes {
  std::vector<std::string> backup_codes;
};
Error fromJSON(const ojson& j, backupCodes& v) { return ObjectReader(j).get("backup_codes", v.backup_codes).error(); }

struct deleted {
  // Starts as false, so a deletion counts as confirmed only when the reply says true.
  bool value = false;
};
Error fromJSON(const ojson& j, deleted& v) { return ObjectReader(j).get("deleted", v.value).error(); }

}  // namespace

// Shared by the operations on a single endpoint, so they all refuse a bad id with the same error
// and before any request. Id 7 with "/test" gives "/api/user/webhooks/7/test".
Result<std::string> webhookEndpointPath(std::int64_t id, const std::string& suffix) {
  if (id <= 0) return Error::New("webhook endpoint id must be positive");
  return "/api/user/webhooks/" + std::to_string(id) + suffix;
}

Result<AccountSummary> GetAccountSummary(const Client& c, const base::Context& ctx) {
  // The explicit nullptr stands for "no body"; it is needed because the handler for refusals comes
  // after the body in the argument list.
  return callData<AccountSummary>(c, ctx, "GET", "/api/usage/account", nullptr,
                                  refusedWithFallback("account summary: request rejected"));
}

Result<TwoFAStatus> Get2FAStatus(const Client& c, const base::Context& ctx) {
  return callData<TwoFAStatus>(c, ctx, "GET", "/api/user/2fa/status", nullptr, refusedWithPrefix("2fa status"));
}

Result<Setup2FAResult> Setup2FA(const Client& c, const base::Context& ctx) {
  return callData<Setup2FAResult>(c, ctx, "POST", "/api/user/2fa/setup");
}

Error Enable2FA(const Client& c, const base::Context& ctx, const std::string& code) {
  // An empty code is refused here with a message naming the operation, so no request is spent on
  // it. The content of the code is not checked further.
  if (code.empty()) return Error::New("enable 2fa: empty code");
  ojson body = codeBody(code);
  return callNone(c, ctx, "POST", "/api/user/2fa/enable", &body);
}

Error Disable2FA(const Client& c, const base::Context& ctx, const std::string& code) {
  if (code.empty()) return Error::New("disable 2fa: empty code");
  ojson body = codeBody(code);
  return callNone(c, ctx, "POST", "/api/user/2fa/disable", &body, refusedWithPrefix("disable 2fa"));
}

Result<std::vector<std::string>> RegenerateBackupCodes(const Client& c, const base::Context& ctx,
                                                       const std::string& code) {
  if (code.empty()) return Error::New("regenerate backup codes: empty code");
  ojson body = codeBody(code);
  auto data = callData<backupCodes>(c, ctx, "POST", "/api/user/2fa/backup_codes", &body);
  // The error must be passed on before the result is read, because a failed call holds no list.
  if (!data.ok()) return data.error();
  return data->backup_codes;
}

Result<PasskeyStatus> GetPasskeyStatus(const Client& c, const base::Context& ctx) {
  return callData<PasskeyStatus>(c, ctx, "GET", "/api/user/passkey");
}

Result<std::vector<OAuthBinding>> ListOAuthBindings(const Client& c, const base::Context& ctx) {
  return callData<std::vector<OAuthBinding>>(c, ctx, "GET", "/api/user/oauth/bindings");
}

Error UnbindOAuth(const Client& c, const base::Context& ctx, std::int64_t providerID) {
  // The id goes straight into the path, so 0 and negative values stop here; the message shows the
  // value that was passed.
  if (providerID <= 0) return Error::New(base::goSprintf("unbind oauth: invalid provider id %d", {providerID}));
  return callNone(c, ctx, "DELETE", "/api/user/oauth/bindings/" + std::to_string(providerID));
}

Result<std::string> GetAffCode(const Client& c, const base::Context& ctx) {
  // Turns a refusal into an EnvelopeError with the bare message, so callers can tell it apart by
  // type instead of by text.
  return callData<std::string>(c, ctx, "GET", "/api/user/aff", nullptr,
                               [](const std::string& m) { return makeEnvelopeError(m); });
}

Result<std::string> ResetAffCode(const Client& c, const base::Context& ctx) {
  return callData<std::string>(c, ctx, "POST", "/api/user/aff/reset");
}

Error TransferAffQuota(const Client& c, const base::Context& ctx, std::int64_t quota) {
  // Zero is refused along with negative amounts: a quota of 0 gives "quota must be positive, got
  // 0".
  if (quota <= 0) return Error::New(base::goSprintf("quota must be positive, got %d", {quota}));
  ojson body = {{"quota", quota}};
  return callNone(c, ctx, "POST", "/api/user/aff_transfer", &body);
}

Error UpdateProfile(const Client& c, const base::Context& ctx, const UpdateProfileRequest& req) {
  ojson body = toJSON(req);
  return callNone(c, ctx, "PUT", "/api/user/self", &body);
}

// The settings come as JSON text inside the profile, so they are parsed a second time here. Only a
// failed profile fetch is an error; empty text, broken JSON or JSON that is not an object gives a
// view with its default values.
Result<NotifySettingView> GetNotifySetting(const Client& c, const base::Context& ctx) {
  auto self = GetSelf(c, ctx);
  if (!self.ok()) return self.error();
  NotifySettingView view;
  if (self->Setting.empty()) return view;
  auto parsed = base::parseJSON(self->Setting);
  if (!parsed.ok() || !parsed->is_object()) return view;
  // Refers into `parsed`, which has to stay alive until the last field is read.
  const ojson& j = *parsed;
  // Each field is read by itself and no outcome is checked, so one odd value cannot fail the call
  // or stop the others from being read.
  readLenient(j, "notify_type", view.NotifyType);
  readLenient(j, "quota_warning_threshold", view.QuotaWarningThreshold);
  readLenient(j, "webhook_url", view.WebhookURL);
  readLenient(j, "notification_email", view.NotificationEmail);
  readLenient(j, "bark_url", view.BarkURL);
  readLenient(j, "gotify_url", view.GotifyURL);
  readLenient(j, "gotify_token", view.GotifyToken);
  readLenient(j, "gotify_priority", view.GotifyPriority);
  return view;
}

Error UpdateNotifySetting(const Client& c, const base::Context& ctx, const NotifySettingRequest& req) {
  // The type is part of every body that toJSON builds, so an empty one would be sent as such if it
  // were not stopped here.
  if (req.NotifyType.empty()) return Error::New("notify setting: empty notify type");
  ojson body = toJSON(req);
  return callNone(c, ctx, "PUT", "/api/user/setting", &body);
}

Error TestNotification(const Client& c, const base::Context& ctx) {
  return callNone(c, ctx, "POST", "/api/user/setting/test");
}

Result<WebhookEndpointList> ListWebhookEndpoints(const Client& c, const base::Context& ctx) {
  return callData<WebhookEndpointList>(c, ctx, "GET", "/api/user/webhooks");
}

Result<WebhookEndpointCreated> CreateWebhookEndpoint(const Client& c, const base::Context& ctx,
                                                     const WebhookEndpointCreate& req) {
  ojson body = toJSON(req);
  return callData<WebhookEndpointCreated>(c, ctx, "POST", "/api/user/webhooks", &body);
}

Result<WebhookEndpoint> UpdateWebhookEndpoint(const Client& c, const base::Context& ctx, std::int64_t id,
                                              const WebhookEndpointUpdate& change) {
  auto path = webhookEndpointPath(id, "");
  if (!path.ok()) return path.error();
  // The path was checked first, so a bad id costs nothing. A change with no member set is still
  // sent, as an empty object.
  ojson body = toJSON(change);
  return callData<WebhookEndpoint>(c, ctx, "PUT", *path, &body);
}

Error DeleteWebhookEndpoint(const Client& c, const base::Context& ctx, std::int64_t id) {
  auto path = webhookEndpointPath(id, "");
  if (!path.ok()) return path.error();
  auto d = callData<deleted>(c, ctx, "DELETE", *path);
  if (!d.ok()) return d.error();
  // A call that succeeds but answers "deleted": false did not remove the endpoint, so it is
  // reported as an error.
  if (!d->value) return Error::New("webhook endpoint delete was not confirmed");
  return {};
}

Result<std::vector<WebhookDelivery>> ListWebhookDeliveries(const Client& c, const base::Context& ctx, std::int64_t id,
                                                           std::int64_t limit) {
  auto path = webhookEndpointPath(id, "/deliveries");
  if (!path.ok()) return path.error();
  if (limit < 0) return Error::New("webhook delivery limit cannot be negative");
  // Large limits are cut rather than refused: 500 becomes 200 and 50 stays 50, while a negative
  // limit has already failed above. The template argument is needed because 200 alone is an int.
  return callData<std::vector<WebhookDelivery>>(
      c, ctx, "GET", *path + Query().number("limit", std::min<std::int64_t>(limit, 200)).encode());
}

Result<WebhookDelivery> TestWebhookEndpoint(const Client& c, const base::Context& ctx, std::int64_t id,
                                            const WebhookEvent& event) {
  auto path = webhookEndpointPath(id, "/test");
  if (!path.ok()) return path.error();
  ojson body = ojson::object();
  // Without an event the body stays {}, leaving the choice of event to the service.
  if (!event.empty()) body["event"] = event;
  return callData<WebhookDelivery>(c, ctx, "POST", *path, &body);
}

}  // namespace tollvane::api
