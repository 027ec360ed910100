// The signed-in user's own account: summary, two-factor authentication,
// passkey status, linked sign-in providers, affiliate code and transfer,
// profile, notification settings and outgoing webhooks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "sdk/api/client.h"

namespace tollvane::api {

// Part of AccountSummary, under the key "wallet". Quota is a whole number, so fractions have no
// place in it.
struct AccountWallet {
  std::int64_t Quota = 0;
  std::string Currency;
};

struct AccountSummary {
  std::string Username;
  AccountWallet Wallet;
};

struct TwoFAStatus {
  bool Enabled = false;
  bool Locked = false;
  std::int64_t BackupCodesRemaining = 0;
};

// What Setup2FA returns. Two-factor authentication is switched on by a separate call, Enable2FA,
// which needs a code.
struct Setup2FAResult {
  std::string Secret;
  std::string QRCodeData;
  std::vector<std::string> BackupCodes;
};

struct PasskeyStatus {
  bool Enabled = false;
  // A plain number, so a 0 from the service looks the same as the default.
  std::int64_t LastUsedAt = 0;
};

struct OAuthBinding {
  // The id that UnbindOAuth takes; ProviderUserID is text and is not accepted there.
  std::int64_t ProviderID = 0;
  std::string ProviderName;
  std::string ProviderSlug;
  std::string ProviderIcon;
  std::string ProviderUserID;
};

// Every member is sent only when not empty.
struct UpdateProfileRequest {
  std::string Username;
  std::string DisplayName;
  std::string Password;
  // Nothing here requires it when Password is set; both are sent independently.
  std::string OriginalPassword;
};

// Describes a whole setting rather than a change, since the two members marked below go out even
// when untouched.
struct NotifySettingRequest {
  std::string NotifyType;            // always sent
  double QuotaWarningThreshold = 0;  // always sent
  std::string WebhookURL;
  std::string WebhookSecret;
  std::string NotificationEmail;
  std::string BarkURL;
  std::string GotifyURL;
  std::string GotifyToken;
  // Sent only when not 0.
  std::int64_t GotifyPriority = 0;
};

// The readable side of the setting. It has no webhook secret, so a request filled from a view
// sends none unless the caller adds it.
struct NotifySettingView {
  std::string NotifyType;
  double QuotaWarningThreshold = 0;
  std::string WebhookURL;
  std::string NotificationEmail;
  std::string BarkURL;
  std::string GotifyURL;
  std::string GotifyToken;
  std::int64_t GotifyPriority = 0;
};

using WebhookEvent = std::string;

// The state of an endpoint as listed or as returned by an update. The signing secret is not part
// of it.
struct WebhookEndpoint {
  std::int64_t ID = 0;
  std::string URL;
  std::vector<WebhookEvent> Events;
  bool Enabled = false;
  std::string Description;
  std::int64_t CreatedAt = 0;
  std::int64_t UpdatedAt = 0;
  std::optional<std::int64_t> LastDeliveryAt;  // null: never delivered
};

struct WebhookEndpointList {
  std::vector<WebhookEndpoint> Endpoints;
  // Event names for the whole account, apart from the events each endpoint has in its own list.
  std::vector<WebhookEvent> AvailableEvents;
};

struct WebhookEndpointCreate {
  std::string URL;
  // An empty list is written as [], which differs from absent.
  std::optional<std::vector<WebhookEvent>> Events;  // written as null when absent
  std::optional<bool> Enabled;                      // written only when given
  std::string Description;                          // omitted when empty
};

// Keep Secret when this arrives, since the listing has no member for it.
struct WebhookEndpointCreated {
  WebhookEndpoint Endpoint;
  std::string Secret;  // the signing secret, returned only here
};

// Members are written only when given, then even when empty or false.
struct WebhookEndpointUpdate {
  std::optional<std::string> URL;
  // A given list goes out whole, so include the events that should stay and not just the new ones.
  std::optional<std::vector<WebhookEvent>> Events;
  std::optional<bool> Enabled;
  std::optional<std::string> Description;
};

// One delivery, from the history of an endpoint or from a test send.
struct WebhookDelivery {
  std::int64_t ID = 0;
  std::int64_t EndpointID = 0;
  std::int64_t UserID = 0;
  WebhookEvent EventType;
  // Kept as text; nothing here parses it.
  std::string Payload;
  std::int64_t StatusCode = 0;
  bool Success = false;
  std::int64_t Attempts = 0;
  // Inside this struct the name Error means this member, so the error type must be written
  // base::Error.
  std::string Error;
  std::int64_t CreatedAt = 0;
};

base::Result<AccountSummary> GetAccountSummary(const Client& c, const base::Context& ctx);
base::Result<TwoFAStatus> Get2FAStatus(const Client& c, const base::Context& ctx);
base::Result<Setup2FAResult> Setup2FA(const Client& c, const base::Context& ctx);
// Fails without a request when the code is empty, as do the two calls below.
base::Error Enable2FA(const Client& c, const base::Context& ctx, const std::string& code);
base::Error Disable2FA(const Client& c, const base::Context& ctx, const std::string& code);
base::Result<std::vector<std::string>> RegenerateBackupCodes(const Client& c, const base::Context& ctx,
                                                             const std::string& code);
base::Result<PasskeyStatus> GetPasskeyStatus(const Client& c, const base::Context& ctx);
base::Result<std::vector<OAuthBinding>> ListOAuthBindings(const Client& c, const base::Context& ctx);
base::Error UnbindOAuth(const Client& c, const base::Context& ctx, std::int64_t providerID);
// A refusal is an EnvelopeError carrying the service's message.
base::Result<std::string> GetAffCode(const Client& c, const base::Context& ctx);
base::Result<std::string> ResetAffCode(const Client& c, const base::Context& ctx);
// The quota must be above 0.
base::Error TransferAffQuota(const Client& c, const base::Context& ctx, std::int64_t quota);
base::Error UpdateProfile(const Client& c, const base::Context& ctx, const UpdateProfileRequest& req);
// Read from the profile's "setting" text; never fails on that text.
base::Result<NotifySettingView> GetNotifySetting(const Client& c, const base::Context& ctx);
// Needs a notify type; read the current values first when only one is to change.
base::Error UpdateNotifySetting(const Client& c, const base::Context& ctx, const NotifySettingRequest& req);
base::Error TestNotification(const Client& c, const base::Context& ctx);
base::Result<WebhookEndpointList> ListWebhookEndpoints(const Client& c, const base::Context& ctx);
base::Result<WebhookEndpointCreated> CreateWebhookEndpoint(const Client& c, const base::Context& ctx,
                                                           const WebhookEndpointCreate& req);
base::Result<WebhookEndpoint> UpdateWebhookEndpoint(const Client& c, const base::Context& ctx, std::int64_t id,
                                                    const WebhookEndpointUpdate& change);
// Succeeds only if the service confirms the deletion.
base::Error DeleteWebhookEndpoint(const Client& c, const base::Context& ctx, std::int64_t id);
// A limit above 200 is lowered to 200; a negative one fails.
base::Result<std::vector<WebhookDelivery>> ListWebhookDeliveries(const Client& c, const base::Context& ctx,
                                                                 std::int64_t id, std::int64_t limit);
// An empty event is left out of the request.
base::Result<WebhookDelivery> TestWebhookEndpoint(const Client& c, const base::Context& ctx, std::int64_t id,
                                                  const WebhookEvent& event);

// "/api/user/webhooks/<id><suffix>"; an id of 0 or less fails.
base::Result<std::string> webhookEndpointPath(std::int64_t id, const std::string& suffix);

// Request bodies, keys in wire order.
ojson toJSON(const UpdateProfileRequest& r);
ojson toJSON(const NotifySettingRequest& r);
ojson toJSON(const WebhookEndpointCreate& r);
// Gives {} when no member is set.
ojson toJSON(const WebhookEndpointUpdate& r);

}  // namespace tollvane::api
