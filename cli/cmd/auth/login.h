// `tollvane auth login`: device-authorization sign-in. The service's own flow
// gives an account session; when the service answers its start with 404 the
// OAuth2 device flow gives a relay-key session. For people: the link with
// the code baked in, its QR code, the browser and a key watcher. With
// --format=json-lines: the desktop app's machine sign-in (JSON lines).
#pragma once

#include <functional>
#include <iosfwd>
#include <stop_token>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "cli/cmd/auth/key_watcher.h"
#include "sdk/api/device_flow.h"
#include "sdk/config/config.h"

namespace tollvane::cmd {

// What the sign-in touches besides the service; production wires the real ones.
struct LoginEnv {
  std::ostream* err = nullptr;  // standard error (nullptr: std::cerr)
  std::function<bool()> interactive;  // both standard streams are consoles
  std::function<base::Result<int>(const std::string&, const std::vector<std::string>&, int)> pick;
  std::function<base::Error(const std::string&)> openBrowser;
  CopyFunc copy;
  int stdinFd = 0;
  std::function<bool()> stdinConsole;
  api::PollTiming timing;          // poll waits (tests shorten them)
  std::stop_token stop;            // an extra cancellation (tests)
  bool catchSignals = true;        // interrupt and terminate cancel the wait
};
LoginEnv defaultLoginEnv();

base::Error Login(const std::vector<std::string>& args, LoginEnv env = defaultLoginEnv());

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
base::Result<config::Credentials> saveLegacyLoginCredentials(const base::Context& ctx, const std::string& apiBase,
                                                             const api::DeviceAuthPollResult& r);
base::Result<config::Credentials> saveOAuth2LoginCredentials(const std::string& apiBase, const api::OAuth2Token& t);

bool isDisplayableURL(const std::string& text);
std::string buildVerificationURLWithCode(const std::string& uri, const std::string& userCode);

// Region question on the first run (settings gateway_region blank, console).
base::Error ensureGatewayRegionPreference(const std::function<bool()>& interactive,
                                          const std::function<base::Result<int>(
                                              const std::string&, const std::vector<std::string>&, int)>& pick);

// --- machine sign-in -------------------------------------------------------
base::Error runLoginMachine(const base::Context& ctx, const std::string& apiBase, const LoginMachineClient& c,
                            std::ostream& out);
std::string loginMachinePollErrorCode(const base::Error& err);
base::Error loginMachine(const std::string& rawAPIBase, const LoginEnv& env);

}  // namespace tollvane::cmd
