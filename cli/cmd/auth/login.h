// `tollvane auth login`: device-authorization sign-in. The service's own flow
// gives an account session; when the service answers its start with 404 the
// OAuth2 device flow gives a relay-key session. For people: the link with
// the code baked in, its QR code, the browser and a key watcher. With
// --format=json-lines: the desktop app's machine sign-in (JSON lines).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "cli/app/context.h"
#include "cli/cmd/auth/key_watcher.h"
#include "sdk/api/device_flow.h"
#include "sdk/config/config.h"

namespace tollvane::cmd {

// Runs the sign-in; the service is reached through the context's clients
// and the polls wait on its clock.
base::Error Login(app::Context& ctx, const std::vector<std::string>& args);

// The poll waits of a sign-in: the context's clock.
api::PollTiming pollTimingOf(const app::Context& ctx);

// The start step: the service's flow, the OAuth2 flow after a 404.
struct DeviceFlowStarter {
  std::function<base::Result<api::DeviceAuthStartResp>(const base::Context&)> DeviceAuthStart;
  std::function<base::Result<api::DeviceAuthStartResp>(const base::Context&, const std::string&)> OAuth2DeviceStart;
};
// The machine sign-in's view of the service: the starter plus the two polls.
struct LoginMachineClient : DeviceFlowStarter {
  std::function<base::Result<api::DeviceAuthPollResult>(const base::Context&, const std::string&, std::int64_t)>
      PollUntilDone;
  std::function<base::Result<api::OAuth2Token>(const base::Context&, const std::string&, const std::string&,
                                               std::int64_t)>
      OAuth2PollUntilDone;
};
LoginMachineClient loginClientFor(const api::Client& c, const api::PollTiming& timing);

struct StartedFlow {
  api::DeviceAuthStartResp start;
  bool oauth2 = false;
};
base::Result<StartedFlow> startDeviceFlow(const base::Context& ctx, const DeviceFlowStarter& s);

// Fresh records of the two session kinds, saved whole ("save credentials: %w").
base::Result<config::Credentials> saveLegacyLoginCredentials(app::Context& app, const base::Context& ctx,
                                                             const std::string& apiBase,
                                                             const api::DeviceAuthPollResult& r);
base::Result<config::Credentials> saveOAuth2LoginCredentials(const config::Store& store, const std::string& apiBase,
                                                             const api::OAuth2Token& t);

// "save credentials: %w", the one prefix a sign-in gives a failed save.
base::Error saveCredentialsError(const base::Error& cause);
// Whether the session could be saved (Store::CheckSave), checked before the
// device flow starts so that no one approves a sign-in that cannot be kept;
// the error has the saver's prefix.
base::Error checkCredentialsWritable(const config::Store& store);
// The standard-error line of a sign-in whose session was saved but whose
// relay key could not be looked up or cached.
std::string relayKeyNotCachedWarning(const base::Error& cause);

bool isDisplayableURL(const std::string& text);
std::string buildVerificationURLWithCode(const std::string& uri, const std::string& userCode);

// Region question on the first run (settings gateway_region blank, console).
base::Error ensureGatewayRegionPreference(app::Context& ctx);

// --- machine sign-in -------------------------------------------------------
base::Error runLoginMachine(app::Context& app, const base::Context& ctx, const std::string& apiBase,
                            const LoginMachineClient& c);
std::string loginMachinePollErrorCode(const base::Error& err);
base::Error loginMachine(app::Context& ctx, const std::string& rawAPIBase);

}  // namespace tollvane::cmd
