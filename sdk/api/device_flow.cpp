#include "sdk/api/device_flow.h"

#include <algorithm>

#include "base/gofmt.h"
#include "base/url.h"
#include "sdk/api/decode.h"
#include "sdk/api/decode_lenient.h"
#include "sdk/api/endpoint.h"

namespace tollvane::api {

using base::Error;
using base::Result;

base::Error fromJSON(const ojson& j, DeviceAuthStartResp& r) {
  return ObjectReader(j)
      .get("device_code", r.DeviceCode)
      .get("user_code", r.UserCode)
      .get("verification_uri", r.VerificationURI)
      .get("expires_in", r.ExpiresIn)
      .get("interval", r.Interval)
      .error();
}

namespace {

struct deviceAuthPollWire {
  std::string status, access_token, username;
  std::int64_t user_id = 0;
};

base::Error fromJSON(const ojson& j, deviceAuthPollWire& r) {
  return ObjectReader(j)
      .get("status", r.status)
      .get("access_token", r.access_token)
      .get("user_id", r.user_id)
      .get("username", r.username)
      .error();
}

// Each member on its own: a member of the wrong type is skipped, a body that
// is not a JSON object leaves everything empty.
oauth2Resp decodeOAuth2(const std::string& body) {
  oauth2Resp r;
  auto parsed = base::parseJSON(body);
  if (!parsed.ok() || !parsed->is_object()) return r;
  const ojson& j = *parsed;
  readLenient(j, "device_code", r.device_code);
  readLenient(j, "user_code", r.user_code);
  readLenient(j, "verification_uri", r.verification_uri);
  readLenient(j, "verification_uri_complete", r.verification_uri_complete);
  readLenient(j, "expires_in", r.expires_in);
  readLenient(j, "interval", r.interval);
  readLenient(j, "access_token", r.access_token);
  readLenient(j, "refresh_token", r.refresh_token);
  readLenient(j, "error", r.error);
  readLenient(j, "error_description", r.error_description);
  return r;
}

std::chrono::seconds pollWait(std::int64_t interval) {
  if (interval <= 0) return kDefaultPollInterval;
  return std::min(std::chrono::seconds(interval), kMaxPollWait);
}

std::chrono::seconds slowDown(std::chrono::seconds wait) { return std::min(wait + kSlowDownStep, kMaxPollWait); }

Error waitFor(const PollTiming& t, const base::Context& ctx, std::chrono::seconds d) {
  if (t.wait) return t.wait(ctx, d);
  return ctx.sleepFor(d);
}

std::int64_t nowUnix(const PollTiming& t) {
  if (t.now) return t.now();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

Result<DeviceAuthStartResp> DeviceAuthStart(const Client& c, const base::Context& ctx) {
  return callData<DeviceAuthStartResp>(c, ctx, "POST", "/api/cli/device-auth-start", nullptr,
                                       refusedWithPrefix("device-auth-start"));
}

Result<DeviceAuthPollResult> DeviceAuthPoll(const Client& c, const base::Context& ctx, const std::string& deviceCode) {
  ojson body = ojson::object();
  body["device_code"] = deviceCode;
  auto wire = callData<deviceAuthPollWire>(c, ctx, "POST", "/api/cli/device-auth-poll", &body,
                                           refusedWithPrefix("device-auth-poll"));
  if (!wire) return wire.error();
  DeviceAuthPollResult r;
  r.AccessToken = wire->access_token;
  r.UserID = wire->user_id;
  r.Username = wire->username;
  const std::string& s = wire->status;
  if (s == "pending") r.State = DeviceAuthPollState::Pending;
  else if (s == "slow_down") r.State = DeviceAuthPollState::SlowDown;
  else if (s == "expired") r.State = DeviceAuthPollState::Expired;
  else if (s == "denied") r.State = DeviceAuthPollState::Denied;
  else if (s == "authorized") r.State = DeviceAuthPollState::Authorized;
  else return base::errorf("device-auth-poll: unknown status %q", {s});
  return r;
}

Error pollDeviceFlow(const base::Context& ctx, std::int64_t interval, const PollTiming& timing,
                     const std::function<Result<PollStep>()>& poll) {
  std::chrono::seconds wait = pollWait(interval);
  int failures = 0;
  for (;;) {
    if (Error e = waitFor(timing, ctx, wait)) return e;
    auto step = poll();
    if (!step) {
      if (base::as<APIError>(step.error())) return step.error();
      if (++failures > kMaxPollFailures) return step.error();
      continue;
    }
    failures = 0;
    switch (*step) {
      case PollStep::Pending: break;
      case PollStep::SlowDown: wait = slowDown(wait); break;
      case PollStep::Finished: return {};
    }
  }
}

Result<DeviceAuthPollResult> PollUntilDone(const Client& c, const base::Context& ctx, const std::string& deviceCode,
                                           std::int64_t interval, const PollTiming& timing) {
  return pollUntilAuthorized<DeviceAuthPollResult>(
      ctx, interval, timing, [&] { return DeviceAuthPoll(c, ctx, deviceCode); }, ErrDeviceAuthExpired,
      ErrDeviceAuthDenied);
}

Result<OAuth2Reply> oauth2Form(const Client& c, const base::Context& ctx, const std::string& path,
                               std::vector<std::pair<std::string, std::string>> values) {
  base::http::Request req;
  req.method = "POST";
  req.url = c.base() + path;
  req.headers.set("Content-Type", "application/x-www-form-urlencoded");
  base::QueryValues form;
  for (auto& [key, value] : values) form.add(std::move(key), std::move(value));
  req.body = form.encode();
  auto stream = c.doHTTP(ctx, req);
  if (!stream) return base::wrap(stream.error(), "http request");
  auto data = readAPIResponse(**stream);
  int status = (*stream)->status();
  (*stream)->close();
  if (!data) return base::wrap(data.error(), "read response");
  return OAuth2Reply{decodeOAuth2(*data), status};
}

std::string oauth2Msg(const oauth2Resp& r) { return r.error_description.empty() ? r.error : r.error_description; }

OAuth2Token oauth2TokenFrom(const oauth2Resp& r, std::int64_t now) {
  OAuth2Token t;
  t.AccessToken = r.access_token;
  t.RefreshToken = r.refresh_token;
  if (r.expires_in > 0) t.ExpiresAt = r.expires_in > kMaxExpiresAt - now ? kMaxExpiresAt : now + r.expires_in;
  return t;
}

Result<DeviceAuthStartResp> OAuth2DeviceStart(const Client& c, const base::Context& ctx, const std::string& clientID) {
  auto reply = oauth2Form(c, ctx, "/api/oauth2/device", {{"client_id", clientID}, {"scope", "api"}});
  if (!reply) return reply.error();
  const oauth2Resp& r = reply->resp;
  if (reply->status == 404) return ErrOAuth2DeviceFlowUnavailable;
  if (r.error == "invalid_client" || r.error == "unauthorized_client") return ErrOAuth2DeviceFlowUnavailable;
  if (!r.error.empty()) return makeAPIError(reply->status, "", oauth2Msg(r));
  if (reply->status >= 200 && reply->status <= 299) {
    if (r.device_code.empty()) return ErrOAuth2DeviceFlowUnavailable;
    DeviceAuthStartResp s;
    s.DeviceCode = r.device_code;
    s.UserCode = r.user_code;
    s.ExpiresIn = r.expires_in;
    s.Interval = r.interval;
    // The complete address carries the user code, so the user need not type it.
    s.VerificationURI = r.verification_uri_complete.empty() ? r.verification_uri : r.verification_uri_complete;
    return s;
  }
  return makeAPIError(reply->status, "", base::goSprintf("oauth2 device: HTTP %d", {reply->status}));
}

Result<OAuth2Token> OAuth2PollUntilDone(const Client& c, const base::Context& ctx, const std::string& clientID,
                                        const std::string& deviceCode, std::int64_t interval,
                                        const PollTiming& timing) {
  std::chrono::seconds wait = pollWait(interval);
  int failures = 0;
  for (;;) {
    if (Error e = waitFor(timing, ctx, wait)) return e;
    auto reply = oauth2Form(c, ctx, "/api/oauth2/token",
                            {{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                             {"device_code", deviceCode},
                             {"client_id", clientID}});
    if (!reply) {
      if (++failures > kMaxPollFailures) return reply.error();
      continue;
    }
    const oauth2Resp& r = reply->resp;
    if (r.error.empty()) {
      if (!r.access_token.empty()) return oauth2TokenFrom(r, nowUnix(timing));
      return makeAPIError(reply->status, "", "oauth2 token: empty response");
    }
    if (r.error == "authorization_pending") {
      failures = 0;
    } else if (r.error == "slow_down") {
      wait = slowDown(wait);
      failures = 0;
    } else if (r.error == "access_denied") {
      return ErrDeviceAuthDenied;
    } else if (r.error == "expired_token") {
      return ErrDeviceAuthExpired;
    } else {
      return makeAPIError(reply->status, "", oauth2Msg(r));
    }
  }
}

Result<OAuth2Token> OAuth2Refresh(const Client& c, const base::Context& ctx, const std::string& clientID,
                                  const std::string& refreshToken, const PollTiming& timing) {
  auto reply = oauth2Form(c, ctx, "/api/oauth2/token",
                          {{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}, {"client_id", clientID}});
  if (!reply) return reply.error();
  const oauth2Resp& r = reply->resp;
  if (!r.error.empty()) return makeAPIError(reply->status, "", oauth2Msg(r));
  if (!r.access_token.empty()) {
    OAuth2Token t = oauth2TokenFrom(r, nowUnix(timing));
    if (t.RefreshToken.empty()) t.RefreshToken = refreshToken;  // not rotated
    return t;
  }
  return makeAPIError(reply->status, "", "oauth2 refresh: empty response");
}

Result<DeviceAuthorization> StartDeviceAuthorization(const Client& c, const base::Context& ctx,
                                                     const std::string& clientID) {
  auto legacy = DeviceAuthStart(c, ctx);
  if (legacy) return DeviceAuthorization{false, *legacy};
  const APIError* api = base::as<APIError>(legacy.error());
  if (!api || api->StatusCode != 404) return legacy.error();
  auto oauth = OAuth2DeviceStart(c, ctx, clientID);
  if (!oauth) return oauth.error();
  return DeviceAuthorization{true, *oauth};
}

}  // namespace tollvane::api
