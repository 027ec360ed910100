// Device authorization: the service's own flow under "/api/cli/" (an account
// session's access token) and the OAuth 2.0 device grant of RFC 8628 under
// "/api/oauth2/" (an access token that is itself the relay key, with a
// refresh token). Sign-in starts the service's flow and turns to OAuth2 only
// when that start is answered 404.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "sdk/api/client.h"

namespace tollvane::api {

inline const base::Sentinel ErrDeviceAuthExpired{"device authorization expired"};
inline const base::Sentinel ErrDeviceAuthDenied{"device authorization denied"};
inline const base::Sentinel ErrOAuth2DeviceFlowUnavailable{"oauth2 device flow unavailable"};

// The OAuth client id of the command-line client.
inline constexpr const char* kOAuth2ClientID = "tollvane-cli";
// Polling interval when the service gives none, and the slow-down step.
inline constexpr std::chrono::seconds kDefaultPollInterval{5};
inline constexpr std::chrono::seconds kSlowDownStep{5};
// The longest wait between polls: a larger interval from the service (up to
// 2^63 - 1 seconds) waits this long, for ever in practice, where the clock
// arithmetic would overflow.
inline constexpr std::chrono::seconds kMaxPollWait =
    std::chrono::duration_cast<std::chrono::seconds>(base::Context::Clock::duration::max()) / 4;
// The latest expiry a token can have: the last second the system clock can
// name (in the year 2262). A longer lifetime from the service ends there.
inline constexpr std::int64_t kMaxExpiresAt =
    std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::duration::max()).count();
// Consecutive transport-kind poll failures that are tolerated.
inline constexpr int kMaxPollFailures = 3;

struct DeviceAuthStartResp {
  std::string DeviceCode;       // device_code: polled with, never shown
  std::string UserCode;         // user_code
  std::string VerificationURI;  // verification_uri
  std::int64_t ExpiresIn = 0;   // expires_in, seconds
  std::int64_t Interval = 0;    // interval, seconds
};

enum class DeviceAuthPollState { Pending = 0, SlowDown = 1, Expired = 2, Denied = 3, Authorized = 4 };

struct DeviceAuthPollResult {
  DeviceAuthPollState State = DeviceAuthPollState::Pending;
  std::string AccessToken;
  std::int64_t UserID = 0;
  std::string Username;
};

struct OAuth2Token {
  std::string AccessToken;
  std::string RefreshToken;
  std::int64_t ExpiresAt = 0;  // Unix seconds; 0 when the reply gave no lifetime
};

// Any reply of the two OAuth2 endpoints; absent members read as empty or 0.
struct oauth2Resp {
  std::string device_code, user_code, verification_uri, verification_uri_complete;
  std::int64_t expires_in = 0, interval = 0;
  std::string access_token, refresh_token, error, error_description;
};

// How a poll loop waits between polls: the default sleeps on the context
// (so cancellation ends the wait at once); tests count the waits instead.
struct PollTiming {
  std::function<base::Error(const base::Context&, std::chrono::seconds)> wait;
  // Unix seconds now (for token expiries); default: the system clock.
  std::function<std::int64_t()> now;
};

// What one poll of a device flow decided.
enum class PollStep { Pending, SlowDown, Finished };

// The loop every device-flow poller shares: wait the interval (5 s when it is
// 0 or less; each slow-down adds 5 s for every later wait), then poll. A poll
// that fails with an APIError ends the loop with it; any other failure is
// tolerated kMaxPollFailures times in a row and ends it the time after. A
// finished poll ends the loop with no error; the end of the context ends it
// with the context's error. The first poll comes after one full wait.
base::Error pollDeviceFlow(const base::Context& ctx, std::int64_t interval, const PollTiming& timing,
                           const std::function<base::Result<PollStep>()>& poll);

// pollDeviceFlow() over a poll whose result R carries a State with the
// enumerators Pending, SlowDown, Expired, Denied and Authorized: the
// authorized result, or `expired` / `denied` as the flow's end.
template <class R, class Poll>
base::Result<R> pollUntilAuthorized(const base::Context& ctx, std::int64_t interval, const PollTiming& timing,
                                    const Poll& poll, const base::Sentinel& expired, const base::Sentinel& denied) {
  using S = decltype(R::State);
  base::Result<R> outcome = base::Error::New("device authorization: no poll");
  base::Error e = pollDeviceFlow(ctx, interval, timing, [&]() -> base::Result<PollStep> {
    base::Result<R> r = poll();
    if (!r.ok()) return r.error();
    switch (r->State) {
      case S::Pending: return PollStep::Pending;
      case S::SlowDown: return PollStep::SlowDown;
      case S::Expired: outcome = base::Error(expired); break;
      case S::Denied: outcome = base::Error(denied); break;
      case S::Authorized: outcome = std::move(r); break;
    }
    return PollStep::Finished;
  });
  if (e) return e;
  return outcome;
}

// POST "/api/cli/device-auth-start".
base::Result<DeviceAuthStartResp> DeviceAuthStart(const Client& c, const base::Context& ctx);
// POST "/api/cli/device-auth-poll" with {"device_code": …}.
base::Result<DeviceAuthPollResult> DeviceAuthPoll(const Client& c, const base::Context& ctx,
                                                  const std::string& deviceCode);
// Polls until authorized, expired, denied, a refused reply (APIError), the
// fourth transport-kind failure in a row, or the end of the context.
base::Result<DeviceAuthPollResult> PollUntilDone(const Client& c, const base::Context& ctx,
                                                 const std::string& deviceCode, std::int64_t interval,
                                                 const PollTiming& timing = {});

// POST form to base + path; the decoded reply (empty when not JSON) and the
// HTTP status, whatever the status.
struct OAuth2Reply {
  oauth2Resp resp;
  int status = 0;
};
base::Result<OAuth2Reply> oauth2Form(const Client& c, const base::Context& ctx, const std::string& path,
                                     std::vector<std::pair<std::string, std::string>> values);

base::Result<DeviceAuthStartResp> OAuth2DeviceStart(const Client& c, const base::Context& ctx,
                                                    const std::string& clientID);
base::Result<OAuth2Token> OAuth2PollUntilDone(const Client& c, const base::Context& ctx, const std::string& clientID,
                                              const std::string& deviceCode, std::int64_t interval,
                                              const PollTiming& timing = {});
base::Result<OAuth2Token> OAuth2Refresh(const Client& c, const base::Context& ctx, const std::string& clientID,
                                        const std::string& refreshToken, const PollTiming& timing = {});

// The token of a reply: ExpiresAt = now + expires_in when that is positive,
// at most kMaxExpiresAt.
OAuth2Token oauth2TokenFrom(const oauth2Resp& r, std::int64_t nowUnix);
// error_description when not empty, else error.
std::string oauth2Msg(const oauth2Resp& r);

// The start of a sign-in: the service's own flow, or the OAuth2 device flow
// when the service answers the first start with 404.
struct DeviceAuthorization {
  bool OAuth2 = false;
  DeviceAuthStartResp Start;
};
base::Result<DeviceAuthorization> StartDeviceAuthorization(const Client& c, const base::Context& ctx,
                                                           const std::string& clientID = kOAuth2ClientID);

}  // namespace tollvane::api
